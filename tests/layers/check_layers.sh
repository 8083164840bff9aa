#!/bin/sh
# The house's include rules, checked on every file under src/:
#  - a folder includes headers only from its own layer or the layers below
#    it, in the order docs/HACKING.md lists them (its "layers" block);
#  - only the places its "qt" block lists include Qt or a forms/ header.
# Every violation is printed as file:line; the status is 1 when there is one.
#   check_layers.sh [source-root]
set -eu
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
hacking="$root/docs/HACKING.md"
[ -r "$hacking" ] || { echo "check_layers: cannot read $hacking" >&2; exit 2; }

cd "$root/src"
find . -type f \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' | sort |
awk -v hacking="$hacking" '
function block(name, dest,    line, inside, n) {
    inside = 0; n = 0
    while ((getline line < hacking) > 0) {
        if (line ~ "^```" name "[[:space:]]*$") { inside = 1; continue }
        if (inside && line ~ /^```/) break
        if (inside && line !~ /^[[:space:]]*$/) dest[++n] = line
    }
    close(hacking)
    return n
}
function qtAllowed(path,    i) {
    for (i = 1; i <= qtCount; ++i) {
        pattern = qt[i]
        gsub(/[.]/, "[.]", pattern); gsub(/\*/, "[^/]+", pattern)
        if (path ~ ("^" pattern "/")) return 1
    }
    return 0
}
BEGIN {
    layerCount = block("layers", lines)
    if (layerCount == 0) { print "check_layers: no layers block in " hacking; failed = 2; exit }
    for (i = 1; i <= layerCount; ++i) {
        n = split(lines[i], folders, /[[:space:]]+/)
        for (k = 1; k <= n; ++k) if (folders[k] != "") rank[folders[k]] = i
    }
    qtCount = block("qt", qt)
}
{
    file = $0
    split(file, parts, "/")
    top = parts[1]
    if (!(top in rank)) {
        if (!(top in reported)) print "src/" file ": folder " top "/ has no layer in docs/HACKING.md"
        reported[top] = 1; failed = 1
        next
    }
    qtFree = !qtAllowed(file)
    lineNo = 0
    while ((getline line < file) > 0) {
        ++lineNo
        if (line !~ /^[[:space:]]*#[[:space:]]*include/) continue
        if (qtFree && line ~ /<Q[A-Za-z]*>/) {
            print "src/" file ":" lineNo ": Qt in a Qt-free folder: " line; failed = 1
        }
        if (!match(line, /"[^"]+"/)) continue
        header = substr(line, RSTART + 1, RLENGTH - 2)
        if (header !~ /\//) continue
        split(header, hp, "/")
        if (qtFree && header ~ /(^|\/)forms\//) {
            print "src/" file ":" lineNo ": a window header in a Qt-free folder: " header; failed = 1
        }
        if ((hp[1] in rank) && rank[hp[1]] > rank[top]) {
            print "src/" file ":" lineNo ": " top "/ includes " header ", from a layer above its own"; failed = 1
        }
    }
    close(file)
}
END { exit failed }
'
