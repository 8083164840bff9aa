#include "Soak.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>

#include "AppHarness.h"
#include "LaunchWatch.h"
#include "TreeWatch.h"
#include "app/ChangeHistory.h"
#include "controls/forms/ControlRules.h"
#include "controls/forms/FormatPanel.h"
#include "core/forms/BusyOperation.h"
#include "link/forms/RegisterMapForm.h"
#include "link/sim/SimulatedBoard.h"

namespace {

// Controls whose action would end the run rather than exercise it: EXIT and
// File > Exit close the application (their own tests cover them).
// Watch the Chip reads on a clock of its own, which a replay cannot meet
// at the same points; it stays off here, as the harness starts it.
const std::set<QString> kDenied = {QStringLiteral("ExitsuiButton"), QStringLiteral("exit"),
                                   QStringLiteral("WatchTheChip")};

const char* const kKindNames[] = {"click", "slide",   "step",  "combo", "text", "item",
                                  "menu",  "pointer", "close", "poll",  "fault"};

// ------------------------------------------------------------ object paths

// A child's step in a path: its objectName when that is unique among its
// siblings, else ".Class#k" or "name#k" counted among siblings alike.
QString StepOf(QObject* o) {
    QObject* parent = o->parent();
    const QString name = o->objectName();
    const char* cls = o->metaObject()->className();
    int index = 0, same = 0;
    for (QObject* s : parent->children()) {
        const bool alike = name.isEmpty()
                               ? (s->objectName().isEmpty() && qstrcmp(s->metaObject()->className(), cls) == 0)
                               : s->objectName() == name;
        if (!alike) continue;
        if (s == o) index = same;
        ++same;
    }
    if (!name.isEmpty()) return same == 1 ? name : QStringLiteral("%1#%2").arg(name).arg(index);
    return QStringLiteral(".%1#%2").arg(QString::fromLatin1(cls)).arg(index);
}

// The root contributes its bare objectName, so a path can only be resolved when the outermost
// object has a name; Generate passes over unnamed windows for that reason.
QString PathOf(QObject* o) {
    QStringList steps;
    for (; o->parent(); o = o->parent()) steps.prepend(StepOf(o));
    steps.prepend(o->objectName());
    return steps.join(QLatin1Char('/'));
}

// Walks down from a parentless window and works out each child's step afresh, so numbered steps
// refer to the siblings as they are now. Among windows of the same name a visible one wins over a
// hidden one. If any step is not found the result is null, which makes Do skip the action.
QObject* Resolve(const QString& path) {
    const QStringList steps = path.split(QLatin1Char('/'));
    QObject* at = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!top->parent() && top->objectName() == steps.first() && (!at || top->isVisible())) at = top;
    for (int i = 1; at && i < steps.size(); ++i) {
        QObject* next = nullptr;
        for (QObject* c : at->children())
            if (StepOf(c) == steps[i]) {
                next = c;
                break;
            }
        at = next;
    }
    return at;
}

// ------------------------------------------------------------ random text

// Edit-box text of every kind a user may type or paste: hex that the
// console and grids accept, with addresses anywhere in 0x00-0xFF, and text
// that they must survive.
QString RandomText(std::mt19937_64& rng) {
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    static const char* const kHex = "0123456789abcdefABCDEF";
    static const QString kOdd[] = {QStringLiteral("zz"),        QStringLiteral("-1"),
                                   QStringLiteral("0x"),        QStringLiteral("1e308"),
                                   QStringLiteral("NaN"),       QStringLiteral("  "),
                                   QStringLiteral("\t\n"),      QStringLiteral("%s%n"),
                                   QStringLiteral("-0.000001"), QStringLiteral("99999999999999999999"),
                                   QStringLiteral(".")};
    static const QString kWide[] = {QStringLiteral("ü"),          QStringLiteral("€"), QStringLiteral("漢字"),
                                    QStringLiteral("\U0001F50A"), QStringLiteral("ÿ"), QString(QChar(0xFEFF))};
    QString t;
    switch (pick(9)) {
        case 0: return {};
        case 1:   // an address or a byte
        case 2:
            for (int i = 0, n = 1 + pick(2); i < n; ++i) t += QLatin1Char(kHex[pick(22)]);
            return t;
        case 3:   // bytes separated by spaces
            for (int i = 0, n = 1 + pick(40); i < n; ++i)
                t += QStringLiteral("%1 ").arg(static_cast<int>(rng() % 256), 2, 16, QLatin1Char('0'));
            return t;
        case 4: return kOdd[pick(std::size(kOdd))];
        case 5:
            return QString::number(static_cast<double>(static_cast<std::int64_t>(rng() % 2000001) - 1000000) / 1000.0);
        case 6:
            for (int i = 0, n = 1 + pick(6); i < n; ++i) t += kWide[pick(std::size(kWide))];
            return t;
        case 7:   // very long
            for (int i = 0, n = 1000 + pick(9000); i < n; ++i) t += QLatin1Char(kHex[pick(22)]);
            return t;
        default:
            for (int i = 0, n = 1 + pick(12); i < n; ++i) t += QChar(static_cast<char16_t>(0x20 + pick(0x5F)));
            return t;
    }
}

// ------------------------------------------------------------ generated files

struct TGenerated {
    QString name;
    QByteArray content;
};

// Configuration and EQ files, valid and corrupt, the same for every run so
// that a recording replays against the same files.
std::vector<TGenerated> GeneratedFiles() {
    std::mt19937_64 rng(2740);
    auto hexLine = [&rng](int sub, int count) {
        QByteArray line = QByteArray("X") + QByteArray::number(sub, 16).rightJustified(2, '0');
        for (int i = 0; i < count; ++i)
            line += ' ' + QByteArray::number(static_cast<int>(rng() % 256), 16).rightJustified(2, '0');
        return line + "\n";
    };
    QByteArray valid = "/ generated\n";
    for (int sub = 0x03; sub <= 0x10; ++sub) valid += "!reg\n" + hexLine(sub, sub == 0x0e || sub == 0x0f ? 4 : 1);
    QByteArray eq = "!Channel 6 Biquad 1\n" + hexLine(0x23, 20) + "!Channel 6 Biquad 2\n" + hexLine(0x24, 20);
    QByteArray garbage;
    for (int i = 0; i < 3000; ++i) garbage += static_cast<char>(rng() % 256);
    QByteArray longLine = "X07 " + QByteArray(5000, '7') + "\nX23" + QByteArray(300, ' ') + "\r\n";
    QByteArray truncated = "X0e 10 0";
    QByteArray oddSubs = "XFF 01 02\nXZZ 9\nX 1\nx3 1b\nXfe\nX23 80\nQ\n";
    return {{"soak-valid.cfg", valid},     {"soak-garbage.cfg", garbage},
            {"soak-long.cfg", longLine},   {"soak-truncated.cfg", truncated},
            {"soak-oddsubs.cfg", oddSubs}, {"soak-empty.cfg", {}},
            {"SOAKOK.EQ2740", eq},         {"soakbad.eq2740", garbage.left(400)},
            {"SOAKLONG.EQ2740", longLine}, {"SOAKCUT.EQ2740", eq.left(37)}};
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A file that cannot be opened is simply left out; nothing reports it.
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// What a listing records of one entry: its size and change time; nullopt
// when it is not there.
std::optional<QString> EntryOf(const QFileInfo& info) {
    // exists() follows links and is false for one whose target is gone, so the link test keeps
    // such an entry in the listing.
    if (!info.exists() && !info.isSymLink()) return std::nullopt;
    // A directory counts as size 0 and is compared by its change time alone.
    return QStringLiteral("%1 %2").arg(info.isDir() ? 0 : info.size()).arg(info.lastModified().toMSecsSinceEpoch());
}

// A listing of a tree, path to entry; the skipped trees are left out.
using TListing = std::map<QString, QString>;
// The map is ordered by path, so two listings can be compared with == whatever order the iterator
// returned the entries in.
TListing Listing(const QString& root, const QStringList& skip = {}) {
    TListing out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (TTreeWatch::Under(path, skip)) continue;
        // An entry may vanish between being listed and being examined; it is then treated as
        // absent.
        if (auto entry = EntryOf(it.fileInfo())) out[path] = *entry;
    }
    return out;
}

// The entries that differ between two listings, the first few of them.
QString Difference(const TListing& before, const TListing& after) {
    QStringList d;
    for (const auto& [path, entry] : after)
        if (auto b = before.find(path); b == before.end() || b->second != entry)
            d << QStringLiteral("+%1 %2").arg(path, entry);
    for (const auto& [path, entry] : before)
        if (!after.count(path)) d << QStringLiteral("-%1 %2").arg(path, entry);
    return d.mid(0, 6).join(QStringLiteral("; "));
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    // Two digits, a space and the terminating zero. Each byte keeps its trailing space, and the
    // messages in CheckWrites rely on that to separate the words.
    char b[4];
    for (std::uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x ", v);
        s += b;
    }
    return s;
}

}   // namespace

// ------------------------------------------------------------ actions

std::string TSoakAction::Describe() const {
    // The target comes last because it may contain spaces. A line reads, for instance, "slide 10
    // 42 Window/Volume".
    std::ostringstream out;
    out << kKindNames[static_cast<int>(kind)] << ' ' << value << ' ' << seed << ' ' << target;
    return out.str();
}

std::optional<TSoakAction> TSoakAction::Parse(const std::string& line) {
    std::istringstream in(line);
    std::string kind;
    TSoakAction a;
    if (!(in >> kind >> a.value >> a.seed)) return std::nullopt;
    const auto* k = std::find_if(std::begin(kKindNames), std::end(kKindNames),
                                 [&](const char* n) { return kind == n; });
    if (k == std::end(kKindNames)) return std::nullopt;
    a.kind = static_cast<Kind>(k - std::begin(kKindNames));
    std::getline(in >> std::ws, a.target);
    return a;
}

// ------------------------------------------------------------ sandbox

struct TSoak::Sandbox {
    // Created before TMPDIR is changed below, so the sandbox itself lies in the normal temporary
    // directory. It removes its tree when destroyed, which is after the destructor body has put
    // the environment back.
    QTemporaryDir root;
    std::map<QByteArray, QByteArray> savedEnv;
    QString files;
    TListing dataListing;

    Sandbox() {
        const QString r = root.path();
        for (const char* d : {"home", "config", "data", "cache", "state", "tmp", "bin", "files", "run"})
            QDir(r).mkpath(QString::fromLatin1(d));
        QFile::setPermissions(r + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const std::pair<const char*, QString> env[] = {
            {"HOME", r + "/home"},
            {"XDG_CONFIG_HOME", r + "/config"},
            {"XDG_DATA_HOME", r + "/data"},
            {"XDG_CACHE_HOME", r + "/cache"},
            {"XDG_STATE_HOME", r + "/state"},
            {"XDG_RUNTIME_DIR", r + "/run"},
            {"TMPDIR", r + "/tmp"},
            {"PATH", r + "/bin"}};   // no program outside the sandbox is found
        for (const auto& [name, value] : env) {
            savedEnv[name] = qgetenv(name);
            qputenv(name, value.toLocal8Bit());
        }
        files = r + "/files";
        for (const TGenerated& g : GeneratedFiles()) WriteFile(files + "/" + g.name, g.content);
        dataListing = Listing(QStringLiteral(TESSAVO_DATA_DIR));
    }
    ~Sandbox() {
        for (const auto& [name, value] : savedEnv) qputenv(name.constData(), value);
    }
};

// ------------------------------------------------------------ one application run

namespace {
// The board's transaction hook; a named type, so the soak can tell whether
// the Bus Monitor has put its own in its place.
struct TSoakHook {
    // The soak's own observer runs first, so it has noted a transaction before the other hook can
    // react to it. The other one may be empty, which is why the call tests it.
    std::function<void(const TBusTransaction&)> mine, other;
    void operator()(const TBusTransaction& t) const {
        mine(t);
        if (other) other(t);
    }
};
}   // namespace

class TSoakSession : public QObject {
public:
    TSoakSession(const QString& sandboxRoot, const QString& files)
        : root(sandboxRoot), files(files), harness(Options()) {}

    bool Start() {
        // Long operations let events through by their clock: one that counts
        // its readings lets them through at the same transfers in a replay.
        busy::PumpClock() = [ticks = 0LL]() mutable { return ticks++; };
        if (!harness.Start()) {
            startError = harness.StartError();
            return false;
        }
        harness.App().Show();
        harness.Get<QTimer>(QStringLiteral("StatusStripTimer")).blockSignals(true);   // see EndAction
        // The history's gesture rule on the soak's own clock, half a gap per
        // action: which steps merge, and so what Undo does, follows the seed.
        harness.App().History().clock = [this] { return performed * (kGestureGapMs / 2); };
        TConfigDataUnit& image = harness.Image();
        for (int i = 0; i < 256; ++i) mapCounts[i] = {image.GetSubAddress(i), image.GetByteCount(i)};
        rules::ErrorReporter() = [this](const QString& m) { reported << m; };
        for (const char* scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &urls, "Open");
        connect(&modalWatch, &QTimer::timeout, this, [this] { WatchModal(); });
        modalWatch.start(1);
        qApp->installEventFilter(this);
        HookBoard();
        homeListing = SandboxListing();
        watch = std::make_unique<TTreeWatch>(root, QStringList{harness.Dir()});
        return true;
    }

    ~TSoakSession() override {
        busy::PumpClock() = nullptr;
        qApp->removeEventFilter(this);
        modalWatch.stop();
        for (const char* scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        harness.Stop();
        rules::ErrorReporter() = [](const QString& message) {
            QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Tessavo"), message);
        };
    }

    const std::string& StartError() const { return startError; }

    TSoakAction Generate(std::mt19937_64& rng) {
        auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
        TSoakAction a;
        a.seed = rng();
        // The status strip's SEND button follows the image on a timer: bring
        // it up to date, so what is there to pick depends on the seed alone.
        harness.Main().RefreshStatusStrip();
        const int roll = static_cast<int>(rng() % 100);
        std::vector<QWidget*> windows;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && !top->parent() && !top->objectName().isEmpty() && !qobject_cast<QMenu*>(top))
                windows.push_back(top);
        for (QWidget* top : QApplication::topLevelWidgets())   // windows owned by another, e.g. the Bus Monitor
            if (top->isVisible() && top->parent() && top->isWindow() && !qobject_cast<QMenu*>(top) &&
                !top->objectName().isEmpty())
                windows.push_back(top);
        // topLevelWidgets() comes in no fixed order: sort, so a seed always picks alike.
        std::sort(windows.begin(), windows.end(), [](QWidget* a, QWidget* b) { return PathOf(a) < PathOf(b); });
        std::vector<QAction*> faults, menus;
        for (QWidget* w : windows)
            if (auto* mw = qobject_cast<QMainWindow*>(w)) CollectMenu(mw->menuBar()->actions(), faults, menus);
        if (roll < 7 && !faults.empty()) {
            a.kind = TSoakAction::Kind::Fault;
            a.target = PathOf(faults[pick(faults.size())]).toStdString();
            return a;
        }
        if (roll < 10) {
            a.kind = TSoakAction::Kind::PollTick;
            return a;
        }
        if (roll < 12) {
            std::vector<QWidget*> others;
            for (QWidget* w : windows)
                if (w != &harness.Main()) others.push_back(w);
            if (!others.empty()) {
                a.kind = TSoakAction::Kind::Close;
                a.target = PathOf(others[pick(others.size())]).toStdString();
                return a;
            }
        }
        if (roll < 27 && !menus.empty()) {
            a.kind = TSoakAction::Kind::Menu;
            a.target = PathOf(menus[pick(menus.size())]).toStdString();
            return a;
        }
        // A window (weighted by the square root of its control count, so the
        // main window's many cells do not crowd out the small windows, nor a
        // one-button window take as many actions as the main one), then a
        // kind of control found in it, then one of them.
        std::vector<std::map<TSoakAction::Kind, std::vector<QWidget*>>> controls(windows.size());
        std::vector<double> weights(windows.size());
        for (std::size_t i = 0; i < windows.size(); ++i) {
            std::size_t n = 0;
            for (QWidget* w : windows[i]->findChildren<QWidget*>()) {
                if (w->window() != windows[i] || !w->isVisible() || !w->isEnabled() || kDenied.count(w->objectName()))
                    continue;
                // A line edit's clear button fades in and out on a timer: whether it
                // is there depends on the clock, not on the seed.
                if (w->inherits("QLineEditIconButton")) continue;
                if (auto k = KindOf(w)) controls[i][*k].push_back(w), ++n;
            }
            weights[i] = std::sqrt(static_cast<double>(n));
        }
        double total = std::accumulate(weights.begin(), weights.end(), 0.0);
        if (total <= 0) {
            a.kind = TSoakAction::Kind::PollTick;
            return a;
        }
        double at = static_cast<double>(rng() % 1000000) / 1000000.0 * total;
        std::size_t chosen = 0;
        while (chosen + 1 < windows.size() && at >= weights[chosen]) at -= weights[chosen++];
        auto& byKind = controls[chosen];
        if (byKind.empty()) {
            a.kind = TSoakAction::Kind::PollTick;
            return a;
        }
        auto it = byKind.begin();
        std::advance(it, pick(byKind.size()));
        QWidget* w = it->second[pick(it->second.size())];
        a.kind = it->first;
        a.target = PathOf(w).toStdString();
        if (auto* s = qobject_cast<QAbstractSlider*>(w)) {
            // Mostly the ends and small steps, where the off-by-ones live.
            const int choice = static_cast<int>(rng() % 4);
            a.value = choice == 0   ? s->minimum()
                      : choice == 1 ? s->maximum()
                      : choice == 2
                          ? s->value() + static_cast<int>(rng() % 5) - 2
                          : s->minimum() +
                                static_cast<int>(rng() % (static_cast<unsigned>(s->maximum() - s->minimum()) + 1));
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            a.value = c->count() ? static_cast<std::int64_t>(rng() % static_cast<unsigned>(c->count())) : 0;
        } else if (qobject_cast<QAbstractSpinBox*>(w)) {
            a.value = static_cast<std::int64_t>(rng() % 21) - 10;
        } else if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
            const int rows = v->model()->rowCount(v->rootIndex()), cols = v->model()->columnCount(v->rootIndex());
            a.value = rows && cols ? static_cast<std::int64_t>(rng() % static_cast<unsigned>(rows)) * 1024 +
                                         static_cast<std::int64_t>(rng() % static_cast<unsigned>(cols))
                                   : 0;
        }
        return a;
    }

    // Performs the action; false when its control is not there to be used.
    bool Perform(const TSoakAction& a) {
        BeginAction(a.seed);
        const QString target = QString::fromStdString(a.target);
        historyAction = target.contains(QLatin1String("EditUndo")) || target.contains(QLatin1String("EditRedo")) ||
                        target.contains(QLatin1String("ChangeHistory"));
        const bool done = Do(a);
        if (a.kind == TSoakAction::Kind::Fault && done) ++faults;
        EndAction();
        return done;
    }

    std::optional<TSoakFailure> Check(long index) {
        auto fail = [index](const char* check, const std::string& detail) {
            return TSoakFailure{index, check, detail};
        };
        if (!escaped.isEmpty()) return fail("exception", escaped.toStdString());
        if (!reported.isEmpty() && !abandonExpected)
            return fail("exception", reported.join(QStringLiteral(" | ")).toStdString());
        if (!stuck.empty()) return fail("modal", stuck);

        TConfigDataUnit& image = harness.Image();
        for (int i = 0; i < 256; ++i) {
            const auto now = std::pair{image.GetSubAddress(i), image.GetByteCount(i)};
            if (now != mapCounts[i])
                return fail("map", "register index " + std::to_string(i) + " went from " +
                                       std::to_string(mapCounts[i].second) + " to " + std::to_string(now.second) +
                                       " bytes");
            // Every byte the map promises is there to be read (a sanitizer build sees a short one).
            if (const std::uint8_t* b = image.GetBytesAt(i)) {
                volatile unsigned sum = 0;
                for (std::uint32_t k = 0; k < now.second; ++k) sum = sum + b[k];
            }
        }

        if (auto s = CheckStatusLabel()) return fail("status", *s);
        if (auto s = CheckWrites()) return fail("writes", *s);

        if (QDir::currentPath() != harness.Dir() && !QDir::currentPath().startsWith(root + "/"))
            return fail("sandbox", "working directory moved to " + QDir::currentPath().toStdString());
        if (auto written = WrittenOutside())
            return fail("sandbox", "written outside the application directory: " + *written);
        return std::nullopt;
    }

    long Faults() const { return faults; }
    QString AppDir() const { return harness.Dir(); }

private:
    THarnessOptions Options() {
        THarnessOptions o;
        // The channel-6 panel lists the EQ files of the application directory.
        o.prepareDir = [this](const QString& dir) {
            for (const TGenerated& g : GeneratedFiles())
                if (g.name.endsWith(QStringLiteral(".EQ2740"), Qt::CaseInsensitive))
                    WriteFile(dir + "/" + g.name, g.content);
        };
        return o;
    }

    static std::optional<TSoakAction::Kind> KindOf(QWidget* w) {
        using K = TSoakAction::Kind;
        if (qobject_cast<QAbstractButton*>(w)) return K::Click;
        if (qobject_cast<QScrollBar*>(w)) return std::nullopt;   // the views' own scrolling
        if (qobject_cast<QAbstractSlider*>(w)) return K::Slide;
        if (qobject_cast<QComboBox*>(w)) return K::Combo;
        if (qobject_cast<QAbstractSpinBox*>(w)) return K::Step;
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            if (qobject_cast<QAbstractSpinBox*>(w->parent()) || qobject_cast<QComboBox*>(w->parent()))
                return std::nullopt;
            return e->isReadOnly() ? std::nullopt : std::optional(K::Text);
        }
        if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return e->isReadOnly() ? std::nullopt : std::optional(K::Text);
        if (auto* e = qobject_cast<QTextEdit*>(w)) return e->isReadOnly() ? std::nullopt : std::optional(K::Text);
        if (auto* v = qobject_cast<QAbstractItemView*>(w)) return v->model() ? std::optional(K::Item) : std::nullopt;
        // The project's own drawn widgets (graphs, charts): clicks, drags and wheel turns.
        // Containers such as the up-down pair are driven through their buttons.
        const char* cls = w->metaObject()->className();
        const bool own = cls[0] == 'T' && cls[1] >= 'A' && cls[1] <= 'Z';
        if ((own || w->inherits("QCustomPlot")) && !qobject_cast<QAbstractScrollArea*>(w) &&
            !w->findChild<QAbstractButton*>())
            return K::Pointer;
        return std::nullopt;
    }

    void CollectMenu(const QList<QAction*>& actions, std::vector<QAction*>& faults, std::vector<QAction*>& menus) {
        // Walks submenus recursively and collects only their entries, not the action that opens a
        // submenu. An action without a parent is passed over because no path would lead back to
        // it.
        for (QAction* a : actions) {
            if (a->isSeparator() || !a->isEnabled() || !a->isVisible()) continue;
            if (a->menu()) {
                CollectMenu(a->menu()->actions(), faults, menus);
                continue;
            }
            if (kDenied.count(a->objectName()) || !a->parent()) continue;
            // Entries below the simulation menu change the board's condition and count as faults;
            // the Bus Monitor entry only opens a window and goes with the normal ones.
            const bool simulation = PathOf(a).contains(QStringLiteral("SimulationMenu"));
            if (simulation && a->objectName() != QStringLiteral("SimBusMonitor"))
                faults.push_back(a);
            else
                menus.push_back(a);
        }
    }

    bool Do(const TSoakAction& a) {
        using K = TSoakAction::Kind;
        if (a.kind == K::PollTick) {
            QTimer* poll = harness.Main().FormatPanel().PollTimer();
            QTimer* watch = WatchTimer();
            const bool watching = watch && watch->isActive();
            if (!poll->isActive() && !watching) return false;
            if (poll->isActive()) QMetaObject::invokeMethod(poll, "timeout");
            if (watching) QMetaObject::invokeMethod(watch, "timeout");
            return true;
        }
        QObject* o = Resolve(QString::fromStdString(a.target));
        if (!o) return false;
        if (auto* action = qobject_cast<QAction*>(o)) {
            if (!action->isEnabled()) return false;
            action->trigger();
            return true;
        }
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !w->isVisible() || !w->isEnabled()) return false;
        switch (a.kind) {
            case K::Close: w->close(); return true;
            case K::Click:
                if (auto* b = qobject_cast<QAbstractButton*>(w)) b->click();
                return true;
            case K::Slide:
                if (auto* s = qobject_cast<QAbstractSlider*>(w)) s->setValue(static_cast<int>(a.value));
                return true;
            case K::Step:
                if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) s->stepBy(static_cast<int>(a.value));
                return true;
            case K::Combo:
                if (auto* c = qobject_cast<QComboBox*>(w); c && a.value < c->count()) {
                    c->setCurrentIndex(static_cast<int>(a.value));
                    emit c->activated(c->currentIndex());   // as a user's pick of the item, changed or not
                }
                return true;
            case K::Text: {
                const QString text = RandomText(answerRng);
                if (auto* e = qobject_cast<QLineEdit*>(w)) {
                    e->setText(text);
                    if (answerRng() % 2) QTest::keyClick(e, Qt::Key_Return);
                } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
                    p->setPlainText(text);
                } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
                    t->setPlainText(text);
                }
                return true;
            }
            case K::Item: {
                auto* v = qobject_cast<QAbstractItemView*>(w);
                if (!v) return false;
                const QModelIndex index = v->model()->index(static_cast<int>(a.value / 1024),
                                                            static_cast<int>(a.value % 1024), v->rootIndex());
                if (!index.isValid()) return false;
                v->setCurrentIndex(index);
                emit v->clicked(index);
                if (index.flags() & Qt::ItemIsEditable) v->model()->setData(index, RandomText(answerRng));
                return true;
            }
            case K::Pointer: {
                const QPoint at(static_cast<int>(answerRng() % static_cast<unsigned>(std::max(1, w->width()))),
                                static_cast<int>(answerRng() % static_cast<unsigned>(std::max(1, w->height()))));
                switch (answerRng() % 4) {
                    case 0: QTest::mouseClick(w, Qt::LeftButton, {}, at); break;
                    case 1: QTest::mouseDClick(w, Qt::LeftButton, {}, at); break;
                    case 2: {
                        QTest::mousePress(w, Qt::LeftButton, {}, at);
                        QTest::mouseMove(w, QPoint(w->width() - 1 - at.x(), at.y()));
                        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(w->width() - 1 - at.x(), at.y()));
                        break;
                    }
                    default: {
                        const int delta = (answerRng() % 2 ? 120 : -120) * static_cast<int>(1 + answerRng() % 3);
                        QWheelEvent wheel(at, w->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                                          Qt::NoScrollPhase, false);
                        QApplication::sendEvent(w, &wheel);
                    }
                }
                return true;
            }
            default: return false;
        }
    }

    // Painting every window after every action took a fifth of the soak's
    // time. Update requests wait for every kPaintEvery-th action instead,
    // which paints the changes of the actions between at once; a window
    // being shown, a menu or a dialog still paints as it is exposed.
    static constexpr long kPaintEvery = 8;
    // Returning true drops the event. It is not queued again, so the paint depends on PaintAll
    // sending a new request with the flag raised.
    bool eventFilter(QObject* o, QEvent* e) override {
        return e->type() == QEvent::UpdateRequest && !painting && o->isWidgetType();
    }
    // sendEvent delivers at once, so the flag is up only for these requests and for what they
    // trigger.
    void PaintAll() {
        painting = true;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->isWindow()) {
                QEvent update(QEvent::UpdateRequest);
                QApplication::sendEvent(top, &update);
            }
        painting = false;
    }

    void BeginAction(std::uint64_t seed) {
        // From here on text, pointer moves and dialog answers draw from this engine. An extra draw
        // in any of them changes how existing recordings replay.
        answerRng.seed(seed);
        answers = 0;
        reported.clear();
        escaped.clear();
        stuck.clear();
        sent.clear();
        failedTransferLast = false;
        abandonExpected = false;
        // The last action may have opened the Bus Monitor, which sets its own hook.
        HookBoard();
    }

    void EndAction() {
        // The status strip follows on a 250 ms clock of its own (stopped
        // here): brought up to date after every action instead.
        harness.Main().RefreshStatusStrip();
        TAppHarness::Pump();
        if (++performed % kPaintEvery == 0) PaintAll();
        while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        // The Fs poll runs on its own clock: restart its countdown so that
        // only the soak's poll ticks fire it and a replay meets the same ticks.
        QTimer* poll = harness.Main().FormatPanel().PollTimer();
        if (poll->isActive()) poll->start();
        // The status strip's refresh, too: its SEND button shows and hides
        // with it, so it is refreshed after every action rather than when its
        // clock happens to run out, and a replay meets the same controls.
        harness.Main().RefreshStatusStrip();
        if (auto* strip = harness.Main().findChild<QTimer*>(QStringLiteral("StatusStripTimer"));
            strip && strip->isActive())
            strip->start();
        // The Register Map's watch too: its passes come with the soak's ticks.
        if (QTimer* watch = WatchTimer(); watch && watch->isActive()) watch->start();
        HookBoard();
    }

    QTimer* WatchTimer() {
        QWidget* map = harness.App().RegisterMapForm();
        return map ? map->findChild<QTimer*>(QStringLiteral("RegisterMapWatchTimer")) : nullptr;
    }

    // Keeps the soak's hook on the board, chained in front of the Bus
    // Monitor's when that window has put its own there.
    void HookBoard() {
        TSimulatedBoard& board = harness.Board();
        // target() gives a pointer only when the stored function is a TSoakHook, so a hook already
        // in place is not wrapped a second time.
        if (board.onTransaction.target<TSoakHook>()) return;
        TSoakHook hook;
        // Whatever was there, even an empty function, moves into the chain before the member is
        // overwritten.
        hook.other = std::move(board.onTransaction);
        hook.mine = [this](const TBusTransaction& t) { Observe(t); };
        board.onTransaction = std::move(hook);
    }

    // What an acknowledged write put on the chip, against what the image
    // held for that register when it was sent.
    struct TSent {
        // A copy, because the image may go on changing after the write.
        std::vector<std::uint8_t> imageAtSend;
        // The number of bytes sent, which tells CheckWrites whether the write filled the register.
        std::size_t count = 0;
    };
    void Observe(const TBusTransaction& t) {
        if (t.kind == TBusTransaction::Kind::ResetPulse && t.callResult >= 0) sent.clear();   // the chip starts over
        const bool transfer = t.kind == TBusTransaction::Kind::Write || t.kind == TBusTransaction::Kind::Read;
        failedTransferLast = transfer && (t.callResult < 0 || (t.status != 0 && t.status != 6));
        if (t.kind != TBusTransaction::Kind::Write || t.callResult < 0 || t.status != 0 ||
            t.address7 != TSimulatedBoard::kChipAddress7)
            return;
        TConfigDataUnit& image = harness.Image();
        if (image.FindIndex(t.subAddress) < 0) return;
        // Undo and redo put back the chip's own bytes of then, which may
        // differ from the image's (a store that never reached the chip).
        if (historyAction) {
            sent[t.subAddress] = {t.bytes, t.bytes.size()};
            return;
        }
        const std::uint8_t* b = image.GetBytes(t.subAddress);
        sent[t.subAddress] = {std::vector<std::uint8_t>(b, b + image.GetByteCountOf(t.subAddress)), t.bytes.size()};
    }
    bool historyAction = false;

    std::optional<std::string> CheckWrites() {
        TSimulatedBoard& board = harness.Board();
        const TI2CLink& link = harness.App().Link();
        const bool healthy = link.IsBusOk() && link.IsUsbConnected() && board.IsAdapterPlugged() &&
                             board.IsChipPowered() && !board.CallsFail();
        if (!healthy) return std::nullopt;
        static const std::map<int, const TChipRegister*> chip = [] {
            std::map<int, const TChipRegister*> m;
            for (const TChipRegister& r : Qxa2740Registers()) m[r.subAddress] = &r;
            return m;
        }();
        TConfigDataUnit& image = harness.Image();
        for (const auto& [sub, s] : sent) {
            const auto c = chip.find(sub);
            // Register 0x00 reports the input clock in its upper bits; read-only
            // registers keep their own value.
            if (sub == 0x00 || c == chip.end() || c->second->readOnly) continue;
            const std::size_t width = c->second->byteCount;
            if (s.count < width) continue;   // a short write leaves the rest of the register as it was
            std::vector<std::uint8_t> held = board.Register(static_cast<std::uint8_t>(sub));
            held.resize(std::min(held.size(), width));
            std::vector<std::uint8_t> atSend = s.imageAtSend;
            atSend.resize(std::min(atSend.size(), width));
            const std::uint8_t* now = image.GetBytes(sub);
            std::vector<std::uint8_t> current(now, now + std::min<std::size_t>(image.GetByteCountOf(sub), width));
            if (held != atSend && held != current)
                return "register 0x" + Hex({static_cast<std::uint8_t>(sub)}) + "holds " + Hex(held) +
                       "but the image held " + Hex(atSend) + "when it was sent (now " + Hex(current) + ")";
        }
        return std::nullopt;
    }

    std::optional<std::string> CheckStatusLabel() {
        QLabel* label = harness.Main().StatusLabel();
        const QString text = label->text();
        const QString colour = harness.Colour(QStringLiteral("LabelStatusUnits"));
        const bool ok = text == QStringLiteral("OK");
        const bool error = text == QStringLiteral("I2C Error") || text == QStringLiteral("USB Error") ||
                           text == QStringLiteral("USB Error");
        if (!ok && !error) return "unknown status text \"" + text.toStdString() + "\"";
        if (colour != (ok ? QStringLiteral("#00ff00") : QStringLiteral("#ff0000")))
            return "\"" + text.toStdString() + "\" in " + colour.toStdString();
        const TI2CLink& link = harness.App().Link();
        // A failed transfer turns the label red and stops the bus until
        // something re-arms it; nothing after it in this action did.
        if (failedTransferLast && (ok || link.IsBusOk()))
            return "the last transfer failed, yet the label reads \"" + text.toStdString() + "\" and the bus is " +
                   (link.IsBusOk() ? "ok" : "not ok");
        // A connected adapter whose bus failed is always shown as failed.
        if (ok && link.IsUsbConnected() && !link.IsBusOk()) return "\"OK\" while the bus is in error";
        return std::nullopt;
    }

    TListing SandboxListing() const { return Listing(root, {harness.Dir()}); }

    // The sandbox against its listing at the start, looking only at what the
    // kernel saw change (and the directories holding it, whose change times
    // a file made and removed again still moves).
    std::optional<std::string> WrittenOutside() {
        bool overflowed = false;
        std::set<QString> changed = watch->Changed(overflowed);
        // After an overflow the list of changes is incomplete, so the whole sandbox is listed and
        // compared with the start.
        if (overflowed) {
            const TListing now = SandboxListing();
            if (now == homeListing) return std::nullopt;
            return Difference(homeListing, now).toStdString();
        }
        // Loops over a copy, since the set grows meanwhile; this way just the direct parent of
        // each changed path is added.
        for (const QString& path : std::set<QString>(changed)) changed.insert(QFileInfo(path).path());
        TListing before, now;
        for (const QString& path : changed) {
            if (TTreeWatch::Under(path, {harness.Dir()}) || !TTreeWatch::Under(path, {root}) || path == root) continue;
            // Both sides hold only the paths that changed, so an untouched file cannot look like a
            // missing one. A file made and removed again is absent from both.
            if (auto b = homeListing.find(path); b != homeListing.end()) before.insert(*b);
            if (auto entry = EntryOf(QFileInfo(path))) now[path] = *entry;
        }
        if (now == before) return std::nullopt;
        return Difference(before, now).toStdString();
    }

    // Answers whatever modal window is up, at random but from the action's
    // seed, once per opening, a queued step later so the opener is inside its exec().
    void WatchModal() {
        QWidget* w = QApplication::activeModalWidget();
        // The Working window of a long operation asks nothing; it goes when the operation ends.
        if (!w || w == pending || w->objectName() == QStringLiteral("BusyWindow")) return;
        // Used only for comparing and never dereferenced, so it does no harm if the window is
        // deleted.
        pending = w;
        QTimer::singleShot(0, this, [this, guard = QPointer<QWidget>(w)] {
            // Cleared before answering: a click may open another modal window and not return until
            // that one has closed, and the timer has to be able to answer it.
            pending = nullptr;
            // The window may have closed or been covered by another one since the timer saw it.
            // The QPointer becomes null when it is deleted.
            if (guard && guard == QApplication::activeModalWidget()) Answer(guard);
        });
    }

    void Answer(QWidget* w) {
        if (++answers > 40) {   // a window that will not go away
            stuck = std::string("modal window ") + w->metaObject()->className() + " \"" +
                    w->windowTitle().toStdString() + "\" kept reopening";
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
            else
                w->close();
            return;
        }
        auto pick = [this](std::size_t n) { return static_cast<std::size_t>(answerRng() % n); };
        if (auto* fd = qobject_cast<QFileDialog*>(w)) {
            if (pick(5) == 0 || answers > 8) {
                fd->reject();
                return;
            }
            QString path;
            if (fd->acceptMode() == QFileDialog::AcceptSave) {
                static const char* const kNames[] = {
                    "soak-out.cfg",        "soak-out.csv",        "soak-out.png", "QXA2740Init.cfg",
                    "no-such-dir/out.cfg", "QXA2740TempFile.cfg", "out"};
                path = harness.Dir() + "/" + QString::fromLatin1(kNames[pick(std::size(kNames))]);
            } else {
                QStringList names = QDir(files).entryList(QDir::Files);
                names << QStringLiteral("missing.cfg");
                path = files + "/" + names[static_cast<int>(pick(static_cast<std::size_t>(names.size())))];
                if (pick(4) == 0) path = harness.Dir() + "/QXA2740Init.cfg";
            }
            fd->selectFile(path);
            // selectFile leaves a name box that has the focus alone (a dialog
            // over an active window): type the name there, as a user would.
            if (auto* box = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); box && box->hasFocus())
                box->setText(QFileInfo(path).fileName());
            static_cast<QDialog*>(fd)->accept();   // the file dialog checks the name as its OK button does
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            if (box->icon() == QMessageBox::Critical && box->windowTitle() == QStringLiteral("Tessavo"))
                escaped = box->text();   // only the error box of an escaped exception looks so
            const QList<QAbstractButton*> buttons = box->buttons();
            if (buttons.isEmpty()) {
                box->reject();
                return;
            }
            QAbstractButton* b = buttons[static_cast<int>(pick(static_cast<std::size_t>(buttons.size())))];
            if (box->windowTitle() == QStringLiteral("HRCHECK: ") && box->buttonRole(b) == QMessageBox::YesRole)
                abandonExpected = true;
            b->click();
            return;
        }
        if (auto* d = qobject_cast<QDialog*>(w)) {
            QList<QAbstractButton*> buttons;
            for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
                if (b->isVisible() && b->isEnabled()) buttons << b;
            if (buttons.isEmpty() || pick(4) == 0)
                d->reject();
            else
                buttons[static_cast<int>(pick(static_cast<std::size_t>(buttons.size())))]->click();
            return;
        }
        w->close();
    }

    QString root, files;
    TAppHarness harness;
    std::string startError;
    // Sub-address and byte count for each image index, in this order.
    std::pair<std::int32_t, std::uint32_t> mapCounts[256];
    QTimer modalWatch;
    TUrlRecorder urls;   // in place of the desktop's URL handler
    QWidget* pending = nullptr;
    std::mt19937_64 answerRng;
    int answers = 0;
    QStringList reported;
    QString escaped;
    std::string stuck;
    // By sub-address, the latest acknowledged write of the current action.
    std::map<int, TSent> sent;
    bool failedTransferLast = false;   // in this action, with nothing on the bus after it
    bool abandonExpected = false;      // HRCHECK answered Yes: the operation ends with its error shown
    TListing homeListing;
    std::unique_ptr<TTreeWatch> watch;
    long faults = 0;
    long performed = 0;
    bool painting = false;
};

// ------------------------------------------------------------ runs

TSoak::TSoak() : sandbox(std::make_unique<Sandbox>()) {}
// Defined here because Sandbox is complete only in this file, and the unique_ptr needs the whole
// type to delete it.
TSoak::~TSoak() = default;

// Every session uses the same sandbox, so files left there by one are seen by the next. A start
// that fails throws, as nothing could be checked.
std::unique_ptr<TSoakSession> TSoak::NewSession() {
    auto s = std::make_unique<TSoakSession>(sandbox->root.path(), sandbox->files);
    if (!s->Start()) throw std::runtime_error("the application did not start: " + s->StartError());
    return s;
}

namespace {
constexpr std::size_t kKeptActions = 20000;
}   // namespace

// Fills the report with each failure and the actions that led to it, under the same position in
// both lists. The generator continues across sessions, so a failure does not restart the sequence
// of choices.
TSoakReport TSoak::Run(std::uint64_t seed, long actions, const std::function<void(long, long)>& progress) {
    TSoakReport report;
    std::mt19937_64 rng(seed);
    const bool trace = qEnvironmentVariableIsSet("TESSAVO_SOAK_TRACE");   // every action, "-" when skipped
    auto session = NewSession();
    std::vector<TSoakAction> episode;
    long inEpisode = 0;
    for (long i = 0; i < actions; ++i) {
        const TSoakAction a = session->Generate(rng);
        const bool performed = session->Perform(a);
        if (trace) std::fprintf(stderr, "%s %s\n", performed ? " " : "-", a.Describe().c_str());
        // Stored before the check, so the failing action is the last of its episode. Skipped
        // actions are stored as well.
        episode.push_back(a);
        // A long run keeps only its recent actions for cutting a failure down:
        // failures seen so far needed a few dozen at most.
        if (episode.size() > 2 * kKeptActions) episode.erase(episode.begin(), episode.end() - kKeptActions);
        ++report.actions;
        auto failure = session->Check(inEpisode++);
        // The data files the application directory was filled from must stay as they are.
        if (!failure && (i % 500 == 499 || i + 1 == actions) &&
            Listing(QStringLiteral(TESSAVO_DATA_DIR)) != sandbox->dataListing)
            failure = TSoakFailure{inEpisode - 1, "sandbox", "written in the data directory " TESSAVO_DATA_DIR};
        if (failure) {
            // The count lives in the session and has to be fetched before the session goes.
            report.faults += session->Faults();
            report.failures.push_back(*failure);
            report.failingEpisodes.push_back(std::move(episode));
            episode.clear();
            inEpisode = 0;
            // The old application must be gone before the new one starts; a plain assignment would
            // build the new one first and have both alive at once.
            session.reset();
            session = NewSession();
        }
        if (progress && (i + 1) % 1000 == 0) progress(i + 1, static_cast<long>(report.failures.size()));
    }
    // Adds the session still running; those that failed were counted above.
    report.faults += session->Faults();
    return report;
}

// Needs no generator, as the recorded actions carry their own seeds. It stops at the first
// failure, so the report holds one at most.
TSoakReport TSoak::Replay(const std::vector<TSoakAction>& actions) {
    TSoakReport report;
    auto session = NewSession();
    for (std::size_t i = 0; i < actions.size(); ++i) {
        session->Perform(actions[i]);
        ++report.actions;
        if (auto failure = session->Check(static_cast<long>(i))) {
            report.failures.push_back(*failure);
            // The actions up to and including the failing one.
            report.failingEpisodes.emplace_back(actions.begin(), actions.begin() + static_cast<long>(i) + 1);
            break;
        }
    }
    report.faults = session->Faults();
    return report;
}

std::vector<TSoakAction> TSoak::CutDown(const std::vector<TSoakAction>& actions, const std::string& check,
                                        int maxTrials) {
    int trials = 0;
    auto fails = [&](const std::vector<TSoakAction>& list) {
        ++trials;
        const TSoakReport r = Replay(list);
        return !r.failures.empty() && r.failures.front().check == check;
    };
    // Failures tend to be local: try the last few actions alone first.
    std::vector<TSoakAction> current;
    for (std::size_t tail : {std::size_t{20}, std::size_t{200}, std::size_t{2000}, actions.size()}) {
        if (tail > actions.size()) tail = actions.size();
        std::vector<TSoakAction> candidate(actions.end() - static_cast<long>(tail), actions.end());
        if (fails(candidate)) {
            current = std::move(candidate);
            break;
        }
        if (tail == actions.size()) return {};
    }
    // ddmin over whole actions: drop chunks while the failure stays.
    std::size_t chunks = 2;
    while (current.size() >= 2 && trials < maxTrials) {
        const std::size_t size = (current.size() + chunks - 1) / chunks;
        bool reduced = false;
        for (std::size_t start = 0; start < current.size() && trials < maxTrials; start += size) {
            std::vector<TSoakAction> rest(current.begin(), current.begin() + static_cast<long>(start));
            rest.insert(rest.end(), current.begin() + static_cast<long>(std::min(start + size, current.size())),
                        current.end());
            if (!rest.empty() && fails(rest)) {
                current = std::move(rest);
                chunks = std::max<std::size_t>(chunks - 1, 2);
                reduced = true;
                break;
            }
        }
        if (!reduced) {
            if (chunks >= current.size()) break;
            chunks = std::min(chunks * 2, current.size());
        }
    }
    return current;
}
