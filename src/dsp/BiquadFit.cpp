// Built without floating-point contraction (see src/CMakeLists.txt), like the
// response code: the objective must not depend on the machine.
#include "dsp/BiquadFit.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <numeric>

#include "dsp/FastLevel.h"

namespace {

// Dividing a 32-bit coefficient word by this gives its value: the word 8388608 is 1.0, and one
// step of a word is about 1.19e-7.
constexpr double kWordScale = 8388608.0;   // 2^23
// Stands for a level or an objective value that cannot be used: it loses each "less than"
// comparison in the search, so no separate error flag has to be carried.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The shortest text that reads back as the same double, independent of the locale. It takes far
// fewer than 64 characters, so the error code of to_chars needs no check.
std::string Number(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// 10 log10(x) for a squared magnitude; infinity for what is not a positive,
// finite number (no fit survives it).
inline double LevelOfSquared(double x) {
    // The single & evaluates both comparisons without a branch. NaN fails both; zero, negative
    // numbers and infinity fail one.
    const bool finite = (x > 0.0) & (x <= std::numeric_limits<double>::max());
    const double level = kTenLog10Of2 * Log2Positive(finite ? x : 1.0);
    // Both sides are double: clang-tidy 14 misreads the constant in a conditional as a narrowing.
    return finite ? level : kInf;   // NOLINT(bugprone-narrowing-conversions)
}

// The unit-circle terms of every grid point, computed once: a biquad's level
// there is then a few multiplications and one logarithm.
class TGridEvaluator {
public:
    // Sines and cosines of w and 2w, where w is the angle of a frequency on the unit circle. At fs
    // = 48000 the frequency 12000 Hz gives w = pi/2, so c1 = 0, s1 = 1, c2 = -1 and s2 = 0, up to
    // rounding.
    TGridEvaluator(std::span<const double> frequencies, double fs) : n(frequencies.size()) {
        c1.resize(n);
        s1.resize(n);
        c2.resize(n);
        s2.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            const double w = 2.0 * std::numbers::pi * frequencies[k] / fs;
            c1[k] = std::cos(w);
            s1[k] = std::sin(w);
            c2[k] = std::cos(2.0 * w);
            s2[k] = std::sin(2.0 * w);
        }
    }
    std::size_t Size() const { return n; }
    // Adds the biquad's level in dB to out[k] (a level that is not finite
    // adds infinity, which no fit survives).
    void AddLevels(const TBiquad& q, double* out) const {
        // Adds rather than assigns, so the caller must clear out first and provide at least Size()
        // elements; Coarse() fills its buffer with zeros before each call.
        for (std::size_t k = 0; k < n; ++k) out[k] += LevelOfSquared(SquaredMagnitude(q, k));
    }

    // Multiplies ratio[k] by the biquad's squared magnitude.
    void MultiplySquaredMagnitudes(const TBiquad& q, double* ratio) const {
        // The counterpart of AddLevels() before the logarithm: biquads in series multiply, so
        // ratio must start at 1 and can take several biquads before one conversion to dB.
        for (std::size_t k = 0; k < n; ++k) ratio[k] *= SquaredMagnitude(q, k);
    }

private:
    // |H|^2 at grid point k, without a complex division.
    double SquaredMagnitude(const TBiquad& q, std::size_t k) const {
        // Real and imaginary part of b0 + b1 z^-1 + b2 z^-2 at z = e^(jw). The imaginary parts
        // here and in the denominator have their sign turned, which makes no difference once they
        // are squared.
        const double nr = q.b0 + q.b1 * c1[k] + q.b2 * c2[k];
        const double ni = q.b1 * s1[k] + q.b2 * s2[k];
        // The denominator is 1 + A1 z^-1 + A2 z^-2, so A1 and A2 carry the sign of the transfer
        // function; QuantisedBiquadOf() negates the stored words to match.
        const double dr = 1.0 + q.A1 * c1[k] + q.A2 * c2[k];
        const double di = q.A1 * s1[k] + q.A2 * s2[k];
        // A pole on the unit circle can make the divisor zero. The quotient is then infinite or
        // NaN, and LevelOfSquared() turns both into an infinite level.
        return (nr * nr + ni * ni) / (dr * dr + di * di);
    }

    std::size_t n;
    std::vector<double> c1, s1, c2, s2;
};

// One fitted biquad's type and values; shape is Q or S.
enum class TKind { Off, Peaking, LowShelf, HighShelf };
// A default-constructed value is an off biquad whose numbers mean nothing. Run() uses it for its
// starting solution and Pairs() for a missing partner.
struct TParams {
    TKind kind = TKind::Off;
    double f0 = 0.0, shape = 0.0, gainDb = 0.0;
};

// Translates search values into a design request. Off has no type of its own there and comes out
// as Peaking, so the caller has to look at the kind or the role before it uses the request.
TDesignRequest RequestOf(const TParams& p, double fs) {
    TDesignRequest r;
    r.type = p.kind == TKind::LowShelf    ? TBiquadType::LowShelf
             : p.kind == TKind::HighShelf ? TBiquadType::HighShelf
                                          : TBiquadType::Peaking;
    r.fs = fs;
    r.f0 = p.f0;
    // Just one of q and slope is set, the one that belongs to the type; the other keeps the
    // default of TDesignRequest.
    if (p.kind == TKind::Peaking)
        r.q = p.shape;
    else
        r.slope = p.shape;
    r.gainDb = p.gainDb;
    return r;
}

// The designed words, or nothing when the core refuses the values.
std::optional<TDesignedBiquad> Design(const TParams& p, double fs) {
    // Off has to be caught before RequestOf(), which would otherwise ask for a peaking filter at 0
    // Hz.
    if (p.kind == TKind::Off) return PassThroughBiquad();
    TDesignResult result = DesignBiquad(RequestOf(p, fs));
    if (!result.ok()) return std::nullopt;
    return result.biquads[0];
}

// The fit's limits on the values of a type.
struct TBounds {
    // Frequency and gain limits hold for all types; the shape limits depend on the type, since the
    // same field is Q for a peak and S for a shelf.
    double fLow, fHigh, gainLow, gainHigh;
    double ShapeLow(TKind k) const { return k == TKind::Peaking ? kFitMinQ : kFitMinSlope; }
    double ShapeHigh(TKind k) const { return k == TKind::Peaking ? kFitMaxQ : kFitMaxSlope; }
};

// Values with a constant ratio between neighbours: 20 to 320 with a count of 5 gives 20, 40, 80,
// 160, 320. Both ends must be positive. A count of 1 gives low alone, which avoids dividing zero
// by zero.
std::vector<double> LogSpaced(double low, double high, std::size_t count) {
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = count == 1 ? low : low * std::pow(high / low, double(i) / double(count - 1));
    // The power can miss high by a rounding error, and a last frequency just above the band would
    // break the fit's limits.
    if (count > 1) values.back() = high;
    return values;
}

// Values with a constant difference: -6 to 6 with a count of 5 gives -6, -3, 0, 3, 6. A count of 1
// gives low, as in LogSpaced().
std::vector<double> LinSpaced(double low, double high, std::size_t count) {
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = count == 1 ? low : low + (high - low) * double(i) / double(count - 1);
    return values;
}

// The coarse grid's values of every type; gain 0 is left out (it is off).
std::vector<TParams> CoarseCandidates(const TBounds& b) {
    // About six frequencies per octave, and at least eight for a narrow band. From 20 to 320 Hz
    // are 4 octaves, so ceil(24) + 1 = 25 frequencies, 1/6 octave apart.
    const double octaves = std::log2(b.fHigh / b.fLow);
    const auto frequencies = LogSpaced(b.fLow, b.fHigh,
                                       std::max<std::size_t>(8, std::size_t(std::ceil(octaves * 6.0)) + 1));
    const auto qs = LogSpaced(kFitMinQ, kFitMaxQ, 8);
    const auto slopes = LinSpaced(kFitMinSlope, kFitMaxSlope, 4);
    std::vector<double> gains;
    // Rounding up keeps the gains at most 2 dB apart with both limits included. A range of -12 to
    // 6 dB gives 9 steps and 10 values, of which 0 is then dropped, leaving 9.
    const std::size_t steps = std::size_t(std::ceil((b.gainHigh - b.gainLow) / 2.0));
    // The threshold also drops gains close to zero, which a range that is not a multiple of 2 dB
    // can produce and which would be nearly the same as off.
    for (double g : LinSpaced(b.gainLow, b.gainHigh, steps + 1))
        if (std::fabs(g) > 0.25) gains.push_back(g);
    std::vector<TParams> candidates;
    // The full product of type, frequency, shape and gain. A frequency and gain occur with 8 peaks
    // and twice 4 shelves, so 25 frequencies and 9 gains make 25 * 9 * 16 = 3600 candidates.
    for (TKind kind : {TKind::Peaking, TKind::LowShelf, TKind::HighShelf})
        for (double f : frequencies)
            for (double shape : kind == TKind::Peaking ? qs : slopes)
                for (double g : gains) candidates.push_back({kind, f, shape, g});
    return candidates;
}

// Four running sums: the additions of one sum cannot be reordered, and one
// chain of them is what limits the pair search.
double Dot(const double* a, const double* b, std::size_t n) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::size_t k = 0;
    // The test k + 4 <= n keeps the last index inside the arrays. With n = 7 this loop takes the
    // elements 0 to 3 and the next one adds 4 to 6 to s0.
    for (; k + 4 <= n; k += 4) {
        s0 += a[k] * b[k];
        s1 += a[k + 1] * b[k + 1];
        s2 += a[k + 2] * b[k + 2];
        s3 += a[k + 3] * b[k + 3];
    }
    for (; k < n; ++k) s0 += a[k] * b[k];
    // The sums are joined in a fixed order, so the same input gives the same rounding each time.
    return (s0 + s1) + (s2 + s3);
}

// An empty span gives 0 instead of a division by zero.
double Mean(std::span<const double> v) {
    return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

// The search over one request. base_k = M_k - T_k - L + (the kept biquads'
// level) is the residual the fitted biquads add to, and cap_k the highest
// the whole EQ may reach at f_k.
class TSearch {
public:
    // Keeps references to the request and the progress function, so both must outlive the search.
    // The grid must hold at least one point, since the extremes below are dereferenced, and
    // keptLevels one level per grid point.
    TSearch(const TFitRequest& r, const TFitGrid& g, std::span<const double> keptLevels,
            const std::function<bool(double)>& progress)
        : request(r), evaluator(g.frequencies, r.fs), n(g.frequencies.size()),
          kept(keptLevels.begin(), keptLevels.end()), progress(progress) {
        // One filter may rise to its own limit when the request gives one, otherwise to the limit
        // of the whole EQ. The sum of the biquads is held by cap and not by these bounds.
        bounds = {r.lowHz, r.highHz, kFitMinGainDb, r.filterBoostDb.value_or(r.maxBoostDb)};
        base.resize(n);
        cap.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            // The kept biquads are already part of base, so the error of a trial is base plus the
            // fitted levels alone; adding kept again would count them twice.
            base[k] = g.measured[k] - g.target[k] - g.levelDb + kept[k];
            // Below the no-boost frequency the cap is 0 dB at most. FitBiquads() repeats this
            // formula for its final check, and the two must stay the same.
            cap[k] = g.frequencies[k] < g.noBoostBelowHz ? std::min(r.maxBoostDb, 0.0) : r.maxBoostDb;
        }
        // The lowest cap and the highest kept level allow a quick test: if a filter's top plus
        // keptMax stays at or below capMin, no point can break the cap and the points need not be
        // visited.
        capMin = *std::min_element(cap.begin(), cap.end());
        keptMax = *std::max_element(kept.begin(), kept.end());
        // The number of slots, one or two, decides between Singles() and Pairs() and sets the
        // length of the vector Run() returns.
        for (int i = 0; i < 2; ++i)
            if (r.fitted[std::size_t(i)]) slots.push_back(i);
        // The coarse search and the pair search look at every few points
        // only, so that their cost grows with the band's octaves and not
        // with their square; the refinement sees every point.
        const std::size_t stride = std::max<std::size_t>(1, (n + kCoarsePoints - 1) / kCoarsePoints);
        // The stride is rounded up, so this takes at most 160 points. With n = 161 the stride is 2
        // and gives 81 points; with n = 480 it is 3 and gives 160, the last at index 477.
        for (std::size_t k = 0; k < n; k += stride) coarseIndex.push_back(k);
        // The stride can step over the band's last point. Adding it keeps the coarse error and the
        // cap test in force up to the upper edge.
        if (coarseIndex.back() != n - 1) coarseIndex.push_back(n - 1);
        m = coarseIndex.size();
        std::vector<double> coarseFrequencies;
        for (std::size_t k : coarseIndex) {
            coarseFrequencies.push_back(g.frequencies[k]);
            coarseBase.push_back(base[k]);
        }
        // Built here and not in the initialiser list, because the coarse frequencies are known
        // only now; hence the optional.
        coarseEvaluator.emplace(coarseFrequencies, r.fs);
    }

    // Set by Report() and not cleared again. Run() then returns an empty vector, so the caller
    // must test this before it reads values by slot.
    bool cancelled = false;

    // The best values for the fitted slots (one or two), in slot order.
    std::vector<TParams> Run() {
        // Fills candidates and levels, which Singles() and Pairs() read, so it has to come first.
        Coarse();
        if (cancelled) return {};
        std::vector<std::vector<TParams>> starts = slots.size() == 2 ? Pairs() : Singles();
        if (cancelled) return {};
        std::vector<TParams> best(slots.size());   // all off: feasible whenever the kept ones are
        // Compared on the rounded words, like the refined starts below, so that the values are of
        // the same kind. With the fitted biquads off, this is the error of the kept ones alone
        // plus any penalty for the cap.
        double bestValue = Objective(best, true);
        for (std::size_t s = 0; s < starts.size(); ++s) {
            // The refinement is the second half of the progress: ten starts report 0.5, 0.55 and
            // so on up to 0.95.
            if (!Report(0.5 + 0.5 * double(s) / double(starts.size()))) return {};
            std::vector<TParams> refined = Refine(starts[s]);
            const double value = Objective(refined, true);
            // A strict comparison: a start that merely equals the solution so far, or has an
            // infinite value, does not replace it. Without any start the biquads stay off.
            if (value < bestValue) {
                bestValue = value;
                best = refined;
            }
        }
        return best;
    }

    // Error plus a penalty for every dB above the cap: the refinement's view
    // of the constraint. On the rounded words, or on the exact coefficients
    // (smooth in the values, where the words are a staircase).
    double Objective(const std::vector<TParams>& params, bool words) {
        // The squared magnitudes of the fitted biquads multiply: one
        // logarithm per point for all of them.
        ratio.assign(n, 1.0);
        // An off biquad is a factor of 1 and can be skipped, which saves its design.
        for (const TParams& p : params) {
            if (p.kind == TKind::Off) continue;
            const auto designed = Design(p, request.fs);
            // Values the design core refuses count as infinitely bad, so the simplex moves away
            // from them without special handling.
            if (!designed) return kInf;
            evaluator.MultiplySquaredMagnitudes(words ? designed->QuantisedBiquad() : designed->ExactBiquad(),
                                                ratio.data());
        }
        double squares = 0.0, over = -kInf;
        for (std::size_t k = 0; k < n; ++k) {
            const double eq = LevelOfSquared(ratio[k]);
            // The largest excess over the cap at any grid point, for the whole EQ including the
            // kept biquads. It starts at minus infinity and stays negative while there is
            // headroom.
            over = std::max(over, eq + kept[k] - cap[k]);
            const double r = base[k] + eq;
            squares += r * r;
        }
        // One unusable level makes the sum infinite or NaN. Returning infinity for both keeps NaN
        // out of the comparisons that sort the simplex.
        if (!std::isfinite(squares)) return kInf;
        over -= kFitBoostToleranceDb;
        // RMS error in dB plus the penalty. An excess of 0.05 dB beyond the tolerance adds 10 *
        // 0.06 = 0.6. The 0.01 makes a step of 0.1 right at the limit, so resting just above the
        // cap does not pay.
        return std::sqrt(squares / double(n)) + (over > 0.0 ? 10.0 * (over + 0.01) : 0.0);
    }

private:
    static constexpr std::size_t kCoarsePoints = 160;
    // Length of the list Pairs() keeps for one first candidate; the entry for the first without a
    // partner counts towards it.
    static constexpr std::size_t kPartners = 4;

    struct TCandidate {
        TParams params;
        double top = 0.0;         // its highest level on the coarse points
        double error2 = 0.0;      // squared error alone, summed over the coarse points
        // An index and not a pointer, so it stays valid if the vector reallocates. The m levels
        // from there on belong to this candidate.
        std::size_t offset = 0;   // its levels in levels[]
    };

    // Returns false once the caller wants to stop, and the search phases then leave early. An
    // empty progress function means the search runs to its end.
    bool Report(double fraction) {
        if (progress && !progress(fraction)) cancelled = true;
        return !cancelled;
    }

    // The whole EQ (kept, a and b) at or below the cap on every coarse point.
    bool Feasible(const double* a, const double* b) const {
        // The arrays a and b are indexed by coarse point, kept and cap by grid point, hence the
        // two indices. A null b stands for a single filter.
        for (std::size_t i = 0; i < m; ++i) {
            const std::size_t k = coarseIndex[i];
            if (kept[k] + a[i] + (b ? b[i] : 0.0) > cap[k] + kFitBoostToleranceDb) return false;
        }
        return true;
    }

    // Every coarse candidate's levels on the coarse points, and its error
    // alone.
    void Coarse() {
        const std::vector<TParams> params = CoarseCandidates(bounds);
        candidates.reserve(params.size());
        // Room for the levels of all candidates at once, so that the large array is not copied
        // while it grows; refused candidates leave some of it unused.
        levels.reserve(params.size() * m);
        std::vector<double> own(m);
        // Progress share of this phase: with two slots Pairs() reports from 0.3 to 0.5, with one
        // slot the refinement follows directly at 0.5.
        const double scale = slots.size() == 2 ? 0.3 : 0.5;
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (i % 256 == 0 && !Report(scale * double(i) / double(params.size()))) return;
            const auto designed = Design(params[i], request.fs);
            // Skipped values leave no gap: candidates has its own numbering, which differs from
            // that of params from here on.
            if (!designed) continue;
            std::fill(own.begin(), own.end(), 0.0);
            coarseEvaluator->AddLevels(designed->QuantisedBiquad(), own.data());
            // The offset is the size of levels before this candidate's values are appended. It is
            // right only because nothing is appended until the tests below have passed.
            TCandidate c{params[i], *std::max_element(own.begin(), own.end()), 0.0, levels.size()};
            // A single infinite level makes the maximum infinite, so testing the top is enough to
            // refuse the candidate.
            if (!std::isfinite(c.top)) continue;
            // The quick bound comes first. With a top of 3 dB, keptMax 1 and capMin 6, the sum 4
            // needs no look at the points. With capMin 0, from a no-boost region, the points
            // decide, since the peak may lie elsewhere.
            if (c.top + keptMax > capMin + kFitBoostToleranceDb && !Feasible(own.data(), nullptr)) continue;
            for (std::size_t k = 0; k < m; ++k) {
                levels.push_back(own[k]);
                const double r = coarseBase[k] + own[k];
                c.error2 += r * r;
            }
            candidates.push_back(c);
        }
    }

    // The best candidates alone, at most a few of each type and frequency
    // so that the starts are spread over the alternatives.
    std::vector<std::size_t> BestSpread(std::size_t count, std::size_t perPlace) const {
        // Walks the candidates from the smallest error up and takes one unless enough of its type
        // near its frequency are chosen already. The result is in order of error and can be
        // shorter than count.
        std::vector<std::size_t> order(candidates.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return candidates[a].error2 < candidates[b].error2; });
        std::vector<std::size_t> chosen;
        for (std::size_t i : order) {
            if (chosen.size() == count) break;
            const TParams& p = candidates[i].params;
            const std::size_t same = std::size_t(std::count_if(chosen.begin(), chosen.end(), [&](std::size_t j) {
                const TParams& q = candidates[j].params;
                // The same place means the same type within 0.2 octave. Coarse frequencies are at
                // most 1/6 octave apart, so direct neighbours count as one place: 100 and 112 Hz
                // are 0.16 octave apart, 100 and 120 Hz 0.26.
                return q.kind == p.kind && std::fabs(std::log2(q.f0 / p.f0)) < 0.2;
            }));
            if (same < perPlace) chosen.push_back(i);
        }
        return chosen;
    }

    std::vector<std::vector<TParams>> Singles() {
        std::vector<std::vector<TParams>> starts;
        // At most eight starts, two per place. The list is empty when no candidate passed
        // Coarse().
        for (std::size_t i : BestSpread(8, 2)) starts.push_back({candidates[i].params});
        return starts;
    }

    // For each of the best first candidates, its few best partners over the
    // whole coarse grid (or none): |u + e_b|^2 = |u|^2 + |e_b|^2 + 2 u.e_b
    // with u = base + e_a. Several partners each, since the best partner of
    // a first is often a near copy of the best partner of the next.
    std::vector<std::vector<TParams>> Pairs() {
        struct TPair {
            double error2;
            std::size_t first, second;   // second == candidates.size(): none
        };
        // One past the last valid index, so it cannot be mistaken for a candidate; it must be
        // tested before it is used as an index.
        const std::size_t none = candidates.size();
        std::vector<double> norm2(candidates.size());
        for (std::size_t j = 0; j < candidates.size(); ++j) {
            const double* e = levels.data() + candidates[j].offset;
            // The |e_b|^2 of the formula above. It does not depend on the first, so it is computed
            // once per candidate instead of once per pair.
            norm2[j] = std::inner_product(e, e + m, e, 0.0);
        }
        // One pass over the candidates' levels (megabytes), each against
        // every first's u (kilobytes, held in the cache).
        const std::vector<std::size_t> firsts = BestSpread(40, 3);
        const std::size_t count = firsts.size();
        std::vector<double> u(count * m);
        // Each first's best partners, worst of them last.
        std::vector<std::vector<TPair>> kept2(count);
        // Row f of u holds the residual with the first candidate applied. Its squared length is
        // that candidate's error2, so a pair's error needs just one more dot product.
        for (std::size_t f = 0; f < count; ++f) {
            const TCandidate& a = candidates[firsts[f]];
            const double* ea = levels.data() + a.offset;
            for (std::size_t k = 0; k < m; ++k) u[f * m + k] = coarseBase[k] + ea[k];
            // The first alone competes with its pairs for a place in the list and is pushed out
            // once enough better partners are found.
            kept2[f].push_back({a.error2, firsts[f], none});   // a alone
        }
        // The error a new partner has to beat: infinite while the list still has room, then that
        // of its worst entry.
        const auto bar = [&](std::size_t f) -> double {
            if (kept2[f].size() < kPartners) return kInf;
            return kept2[f].back().error2;
        };
        for (std::size_t j = 0; j < candidates.size(); ++j) {
            if (j % 256 == 0 && !Report(0.3 + 0.2 * double(j) / double(candidates.size()))) return {};
            const TCandidate& b = candidates[j];
            const double* eb = levels.data() + b.offset;
            for (std::size_t f = 0; f < count; ++f) {
                // A candidate is not paired with itself; the grid's other gains and shapes remain
                // available at the same frequency.
                if (firsts[f] == j) continue;
                const TCandidate& a = candidates[firsts[f]];
                // With a.error2 = 100, norm2 = 36 and a dot product of -50, the pair's error is
                // 100 + 36 - 100 = 36. A negative product means that b works against the remaining
                // residual.
                const double e2 = a.error2 + norm2[j] + 2.0 * Dot(u.data() + f * m, eb, m);
                if (e2 >= bar(f)) continue;
                // Tested after the error, so that only pairs good enough for the list pay for it.
                // The two tops may lie at different frequencies, so their sum is an upper bound,
                // and Feasible() decides when it is too high.
                if (a.top + b.top + keptMax > capMin + kFitBoostToleranceDb && !Feasible(levels.data() + a.offset, eb))
                    continue;
                std::vector<TPair>& list = kept2[f];
                // The bar has shown that the new pair is better than the last entry, so that one
                // can go before the insertion, and the list keeps its order and length.
                if (list.size() == kPartners) list.pop_back();
                list.insert(std::upper_bound(list.begin(), list.end(), e2,
                                             [](double v, const TPair& p) { return v < p.error2; }),
                            TPair{e2, firsts[f], j});
            }
        }
        std::vector<TPair> pairs;
        for (const auto& list : kept2) pairs.insert(pairs.end(), list.begin(), list.end());
        // The lists are each in order but not among themselves; the sort lets the loop below take
        // starts by error across all firsts.
        std::sort(pairs.begin(), pairs.end(), [](const TPair& x, const TPair& y) { return x.error2 < y.error2; });
        std::vector<std::vector<TParams>> starts;
        std::vector<std::pair<std::size_t, std::size_t>> seen;
        for (const TPair& p : pairs) {
            if (starts.size() == kStarts) break;
            // When both partners are among the firsts, the pair turns up as (a, b) and as (b, a).
            // Ordering the two indices makes the keys equal, so no refinement is spent on it
            // twice.
            const std::pair<std::size_t, std::size_t> key = std::minmax(p.first, p.second);
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
            seen.push_back(key);
            // An off partner leaves the refinement with one filter to move. Which filter goes to
            // which slot does not change the response, because the two run in series.
            starts.push_back({candidates[p.first].params, p.second == none ? TParams{} : candidates[p.second].params});
        }
        return starts;
    }
    // Bounds the cost of the second half of the run, since each start goes through Refine() in
    // full.
    static constexpr std::size_t kStarts = 10;

    // The values of the biquads that are on, as coordinates of a roughly
    // even scale: octaves, the logarithm of Q or S, and dB / 6.
    std::vector<double> Coordinates(const std::vector<TParams>& params) const {
        // Three coordinates per biquad that is on: 100 Hz, Q 2 and -6 dB become 6.64, 1 and -1.
        // ParamsOf() relies on this order.
        std::vector<double> x;
        for (const TParams& p : params) {
            if (p.kind == TKind::Off) continue;
            x.push_back(std::log2(p.f0));
            x.push_back(std::log2(p.shape));
            x.push_back(p.gainDb / 6.0);
        }
        return x;
    }
    // The other way, clamped to the bounds; outside, how far in coordinates.
    std::vector<TParams> ParamsOf(const std::vector<TParams>& shape, const std::vector<double>& x,
                                  double* outside = nullptr) const {
        // Types and off biquads come from shape, the numbers from x, so a refinement cannot change
        // a filter's type or switch it on or off.
        std::vector<TParams> params = shape;
        std::size_t i = 0;
        double distance = 0.0;
        // Adds up how far the values were moved, in coordinates. A frequency 0.1 octave below the
        // band and a gain 0.6 dB above its limit, which is 0.1 in its coordinate, give 0.2
        // together.
        const auto clamp = [&distance](double value, double low, double high) {
            const double clamped = std::clamp(value, low, high);
            distance += std::fabs(value - clamped);
            return clamped;
        };
        for (TParams& p : params) {
            if (p.kind == TKind::Off) continue;
            p.f0 = std::exp2(clamp(x[i], std::log2(bounds.fLow), std::log2(bounds.fHigh)));
            p.shape =
                std::exp2(clamp(x[i + 1], std::log2(bounds.ShapeLow(p.kind)), std::log2(bounds.ShapeHigh(p.kind))));
            p.gainDb = 6.0 * clamp(x[i + 2], bounds.gainLow / 6.0, bounds.gainHigh / 6.0);
            // Advances for biquads that are on, matching what Coordinates() wrote; moving it out
            // of the loop's second half would misalign the filters after an off one.
            i += 3;
        }
        if (outside) *outside = distance;
        return params;
    }

    // Nelder-Mead on the exact coefficients, where the objective is smooth,
    // until it stops improving; then on the rounded words from there with
    // small steps, since the words the chip runs are what is scored. A
    // refinement on the words alone stalls on their staircase.
    std::vector<TParams> Refine(const std::vector<TParams>& start) {
        std::vector<double> x = Coordinates(start);
        // With everything off there is nothing to move, and NelderMead() needs at least one
        // coordinate for its second worst vertex.
        if (x.empty()) return start;
        double value = kInf;
        // Repeated runs with a fresh, smaller simplex free one that has collapsed early. A step of
        // 0.25 is a quarter octave in frequency and 1.5 dB in gain.
        for (double step : {0.25, 0.1, 0.04, 0.015}) {
            double next = 0.0;
            // The trip through ParamsOf() and back clamps the result, so the next simplex starts
            // from a point inside the bounds.
            x = Coordinates(ParamsOf(start, NelderMead(start, x, step, false, next)));
            // The first run improves on infinity unless its own result is infinite. Taking over x
            // even when the loop ends is harmless, because a run includes its starting point and
            // does not end worse than it.
            const bool improved = next < value - 1e-6;
            value = std::min(value, next);
            if (!improved) break;
        }
        // The values so far belong to the exact coefficients and cannot be compared with those of
        // the rounded words, so the comparison starts afresh.
        value = kInf;
        for (double step : {0.01, 0.003}) {
            double next = 0.0;
            const std::vector<double> y = Coordinates(ParamsOf(start, NelderMead(start, x, step, true, next)));
            // On the words a point is taken over only when it beats the earlier word run. The
            // second run starts from the best point of the first with steps of about 0.02 dB in
            // gain.
            if (next < value) {
                value = next;
                x = y;
            }
        }
        return ParamsOf(start, x);
    }

    std::vector<double> NelderMead(const std::vector<TParams>& shape, const std::vector<double>& x0, double step,
                                   bool words, double& bestValue) {
        const std::size_t d = x0.size();
        std::vector<std::vector<double>> simplex(d + 1, x0);
        std::vector<double> values(d + 1);
        // Vertex 0 is the starting point itself, and vertex i + 1 is shifted along coordinate i.
        // The d + 1 vertices so span all directions.
        for (std::size_t i = 0; i < d; ++i) simplex[i + 1][i] += step;
        // Outside the bounds the clamped objective would be flat, and a
        // simplex lying there collapses: the distance outside slopes it back.
        const auto f = [&](const std::vector<double>& x) {
            double outside = 0.0;
            const std::vector<TParams> params = ParamsOf(shape, x, &outside);
            return Objective(params, words) + outside;
        };
        for (std::size_t i = 0; i <= d; ++i) values[i] = f(simplex[i]);
        std::vector<std::size_t> order(d + 1);
        std::vector<double> centroid(d), trial(d), trial2(d);
        // For two filters (d = 6) this allows 600 evaluations on the exact coefficients and 240 on
        // the words. It is tested between rounds, so the last round can go slightly over.
        const std::size_t maxEvaluations = (words ? 40 : 100) * d;
        std::size_t evaluations = d + 1;
        while (evaluations < maxEvaluations) {
            std::iota(order.begin(), order.end(), 0);
            std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
            // With d = 3 there are four vertices and order[2] is the second worst, the mark a
            // plain reflection has to beat.
            const std::size_t best = order.front(), worst = order.back(), second = order[d - 1];
            // Stops when the vertices are equally good to 1e-7. If the values are all infinite,
            // the difference is NaN, the test does not hold, and the evaluation limit ends the
            // loop.
            if (values[worst] - values[best] < 1e-7) break;
            std::fill(centroid.begin(), centroid.end(), 0.0);
            for (std::size_t i = 0; i <= d; ++i)
                if (i != worst)
                    for (std::size_t c = 0; c < d; ++c) centroid[c] += simplex[i][c] / double(d);
            // Points on the line through the centroid and the worst vertex: t = 1 is the worst
            // vertex, 0 the centroid, -1 its mirror image, and -2 twice as far on the other side.
            const auto along = [&](double t, std::vector<double>& out) {
                for (std::size_t c = 0; c < d; ++c) out[c] = centroid[c] + t * (simplex[worst][c] - centroid[c]);
            };
            along(-1.0, trial);
            const double reflected = f(trial);
            ++evaluations;
            if (reflected < values[best]) {
                // The reflection is a new best, so the direction is promising and a point twice as
                // far is tried; the better of the two replaces the worst vertex.
                along(-2.0, trial2);
                const double expanded = f(trial2);
                ++evaluations;
                if (expanded < reflected) {
                    simplex[worst] = trial2;
                    values[worst] = expanded;
                } else {
                    simplex[worst] = trial;
                    values[worst] = reflected;
                }
            } else if (reflected < values[second]) {
                simplex[worst] = trial;
                values[worst] = reflected;
            } else {
                // Contracts towards the centroid on the better side: the reflected side if that
                // improved on the worst vertex, otherwise the worst vertex's own side.
                along(reflected < values[worst] ? -0.5 : 0.5, trial2);
                const double contracted = f(trial2);
                ++evaluations;
                if (contracted < std::min(reflected, values[worst])) {
                    simplex[worst] = trial2;
                    values[worst] = contracted;
                } else {
                    // Nothing on the line helped, so the simplex halves its distance to the best
                    // vertex. That vertex stays where it is, so its value is not lost; the others
                    // need d new evaluations.
                    for (std::size_t i = 0; i <= d; ++i) {
                        if (i == best) continue;
                        for (std::size_t c = 0; c < d; ++c)
                            simplex[i][c] = simplex[best][c] + 0.5 * (simplex[i][c] - simplex[best][c]);
                        values[i] = f(simplex[i]);
                        ++evaluations;
                    }
                }
            }
        }
        // Searched again, because the order from the loop predates its last replacement.
        const std::size_t best = std::size_t(std::min_element(values.begin(), values.end()) - values.begin());
        bestValue = values[best];
        return simplex[best];
    }

    const TFitRequest& request;
    TGridEvaluator evaluator;
    std::optional<TGridEvaluator> coarseEvaluator;
    std::size_t n, m = 0;
    // ratio is scratch space of Objective(), kept as a member so that its memory is reused over
    // thousands of evaluations; this is why Objective() is not const.
    std::vector<double> kept, base, cap, ratio;
    std::vector<std::size_t> coarseIndex;
    std::vector<double> coarseBase;
    double capMin = 0.0, keptMax = 0.0;
    TBounds bounds{};
    std::vector<int> slots;
    std::vector<TCandidate> candidates;
    // The m levels of one candidate after another, found through TCandidate::offset. Pairs() runs
    // through them in this order.
    std::vector<double> levels;
    const std::function<bool(double)>& progress;
};

std::string BandText(double low, double high) { return Number(low) + " to " + Number(high) + " Hz"; }

}   // namespace

TDesignedBiquad PassThroughBiquad() {
    TDesignedBiquad b;
    b.exact = {1.0, 0.0, 0.0, 0.0, 0.0};
    b.quantised = b.exact;
    // 1.0 is exactly representable as a word, so the exact and the rounded coefficients are the
    // same here.
    b.words = {std::int32_t(kWordScale), 0, 0, 0, 0};
    const auto bytes = Fixed5_23Bytes(b.words[0]);
    // Writes the four bytes of b0. The other 16 keep their initial value, which must be zero to
    // agree with the zero words.
    std::copy(bytes.begin(), bytes.end(), b.bytes.begin());
    return b;
}

TBiquad QuantisedBiquadOf(std::span<const std::uint8_t, 20> bytes) {
    std::array<double, 5> c{};
    for (std::size_t k = 0; k < 5; ++k) {
        // Big-endian, most significant byte first. The bytes are widened to unsigned before the
        // shift, because a top byte of 80 or more shifted as a signed int would reach the sign
        // bit.
        const std::uint32_t u = std::uint32_t(bytes[4 * k]) << 24 | std::uint32_t(bytes[4 * k + 1]) << 16 |
                                std::uint32_t(bytes[4 * k + 2]) << 8 | bytes[4 * k + 3];
        // The cast brings back the two's complement sign: the bytes FF 80 00 00 are the word
        // -8388608 and so -1.0, while 00 80 00 00 is 1.0.
        c[k] = double(static_cast<std::int32_t>(u)) / kWordScale;
    }
    // The stored feedback coefficients have the opposite sign to A1 and A2 of TBiquad, hence the
    // negation of the last two.
    return {c[0], c[1], c[2], -c[3], -c[4]};
}

std::optional<std::array<std::uint8_t, 20>> EqFileBiquadBytes(std::string_view text, int biquadNumber,
                                                              std::string& error, std::string* lineText) {
    // A number other than 2 is read as biquad 1.
    const char digit = biquadNumber == 2 ? '2' : '1';
    const std::string name = std::string("Q") + digit;
    const std::string registerName = biquadNumber == 2 ? "X24" : "X23";
    std::optional<std::array<std::uint8_t, 20>> found;
    error.clear();
    const auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::size_t lineNumber = 0;
    // Goes through the whole text, and a later matching line replaces an earlier one, whether it
    // is a Q or an X line. The result is therefore the last one in the text.
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline takes all the remaining text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // A Q line is stored by LOAD, an X line of the register sent at
        // once: both carry the same 20 bytes.
        const bool qLine = line.size() >= 2 && (line[0] == 'Q' || line[0] == 'q') && line[1] == digit;
        const bool xLine = line.size() >= 3 && (line[0] == 'X' || line[0] == 'x') && line[1] == registerName[1] &&
                           line[2] == registerName[2];
        if (!qLine && !xLine) continue;
        // "Q1" followed by a digit, as in "Q12", is no Q1 line.
        const std::size_t start = qLine ? 2 : 3;
        if (line.size() > start && line[start] != ' ' && line[start] != '\t' && line[start] != '\r') continue;
        std::array<std::uint8_t, 20> bytes{};
        std::size_t count = 0, at = start;
        bool bad = false;
        while (!bad) {
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
            if (at >= line.size()) break;
            int value = 0, digits = 0;
            while (at < line.size() && hex(line[at]) >= 0 && digits < 3) value = value * 16 + hex(line[at++]), ++digits;
            const bool ends = at >= line.size() || line[at] == ' ' || line[at] == '\t' || line[at] == '\r';
            // One or two digits make a byte. The tokens 1FF and 1G are refused, and so is a 21st
            // byte, before anything is written past the array.
            if (digits == 0 || digits > 2 || !ends || count == bytes.size())
                bad = true;
            else
                bytes[count++] = static_cast<std::uint8_t>(value);
        }
        // A malformed matching line ends the reading with an error, even when a good line came
        // before it. A bare name without bytes counts as malformed too.
        if (bad || count != bytes.size()) {
            error = "line " + std::to_string(lineNumber) + ": a " + (qLine ? name : registerName) +
                    " line holds 20 bytes of two hex digits";
            return std::nullopt;
        }
        found = bytes;
        // The line's text without its trailing carriage returns. Like found, it is overwritten by
        // a later match.
        if (lineText) lineText->assign(line.substr(0, line.find_last_not_of('\r') + 1));
    }
    if (!found) error = "no " + name + " or " + registerName + " line";
    return found;
}

std::string TFittedBiquad::Description() const {
    switch (role) {
        case TRole::Off: return "off (pass-through)";
        case TRole::Designed: return DescribeDesign(design);
        case TRole::Kept: return "kept as it was";
    }
    return {};
}

// Returns an empty string for a usable request, otherwise the first reason against it. The order
// matters: later tests use values that earlier ones have shown to be finite and in range.
std::string CheckFitRequest(const TFitRequest& r) {
    if (!std::isfinite(r.fs) || r.fs <= 0.0) return "The sample rate must be a positive number of Hz.";
    if (!std::isfinite(r.lowHz) || !std::isfinite(r.highHz) || r.lowHz <= 0.0 || r.highHz <= r.lowHz)
        return "The band must run from a positive frequency up to a higher one.";
    if (r.highHz >= r.fs / 2.0) return "The band must end below " + Number(r.fs / 2.0) + " Hz (half the sample rate).";
    // Ensures that the grid has at least its points k = 0 and k = 1, so the code after this check
    // can rely on a grid that is not empty.
    if (r.highHz < r.lowHz * std::exp2(1.0 / kFitPointsPerOctave)) return "The band must span at least 1/48 octave.";
    const auto inside = [&](const TMeasurement& m, const char* what) -> std::string {
        // The size is tested before front() and back() are read below.
        if (m.frequencies.size() < kMinMeasurementPoints) return std::string("The ") + what + " has too few points.";
        if (r.lowHz < m.frequencies.front() || r.highHz > m.frequencies.back())
            return "The band " + BandText(r.lowHz, r.highHz) + " must lie inside the " + what + " (" +
                   BandText(m.frequencies.front(), m.frequencies.back()) + ").";
        return {};
    };
    if (std::string why = inside(r.measurement, "measurement"); !why.empty()) return why;
    if (r.target)
        if (std::string why = inside(*r.target, "target"); !why.empty()) return why;
    if (!std::isfinite(r.maxBoostDb) || r.maxBoostDb < 0.0 || r.maxBoostDb > kFitBoostLimitDb)
        return "The maximum boost must lie between 0 and " + Number(kFitBoostLimitDb) + " dB.";
    if (r.filterBoostDb &&
        (!std::isfinite(*r.filterBoostDb) || *r.filterBoostDb < 0.0 || *r.filterBoostDb > r.maxBoostDb))
        return "The boost of one filter must lie between 0 dB and the maximum boost (" + Number(r.maxBoostDb) + " dB).";
    if (r.levelDb && !std::isfinite(*r.levelDb)) return "The level must be a number of dB.";
    if (r.noBoostBelowHz && (!std::isfinite(*r.noBoostBelowHz) || *r.noBoostBelowHz < 0.0))
        return "The frequency below which nothing is boosted must be 0 (none) or a positive number of Hz.";
    if (!r.fitted[0] && !r.fitted[1]) return "There is no biquad to fit.";
    // The bytes of a kept biquad are looked at only where the slot is not fitted; those of a
    // fitted slot are replaced anyway.
    for (std::size_t i = 0; i < 2; ++i)
        if (!r.fitted[i] && !IsStable(QuantisedBiquadOf(r.kept[i])))
            return "The kept biquad BQ" + std::to_string(i + 1) + " is unstable.";
    return {};
}

TFitGrid MakeFitGrid(const TFitRequest& r) {
    TFitGrid grid;
    const TMeasurement smoothed = SmoothMeasurement(r.measurement, r.smoothing);
    // Exact powers of two land on hi itself (lo 2^4 when hi is 16 lo).
    for (int k = 0;; ++k) {
        // Computed from k directly, so rounding errors do not build up along the band as they
        // would with repeated multiplication.
        const double f = r.lowHz * std::exp2(double(k) / kFitPointsPerOctave);
        if (f > r.highHz) break;
        grid.frequencies.push_back(f);
        grid.measured.push_back(LevelAt(smoothed, f));
        // Without a target the fit aims at a flat line of 0 dB; the level is added later. The
        // target is read as it is, as smoothing applies to the measurement.
        grid.target.push_back(r.target ? LevelAt(*r.target, f) : 0.0);
    }
    const std::size_t n = grid.frequencies.size();
    if (n == 0) return grid;
    std::vector<double> d(n);
    for (std::size_t k = 0; k < n; ++k) d[k] = grid.measured[k] - grid.target[k];
    // Where the low end comes up to the band's own level: the median (a
    // mode or a dip moves it little), or L when given.
    double reference = 0.0;
    if (r.levelDb) {
        reference = *r.levelDb;
    } else {
        std::vector<double> sorted = d;
        std::sort(sorted.begin(), sorted.end());
        // An even count has two middle values: 1, 2, 4 and 9 give (2 + 4) / 2 = 3.
        reference = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
    }
    // The first point from below that comes within kFitRollOffDb of the reference. Later dips do
    // not count, because the search stops there.
    const auto rolledOff = std::find_if(d.begin(), d.end(), [&](double v) { return v >= reference - kFitRollOffDb; });
    std::size_t first = std::size_t(rolledOff - d.begin());
    // A given level can lie so high that no point comes near it. first is then n, and 0 Hz says
    // that no roll-off was found.
    grid.rollOffHz = first < n ? grid.frequencies[first] : 0.0;
    // A frequency given for the limit is the roll-off the user knows of:
    // the level is then the mean above it.
    if (r.noBoostBelowHz && *r.noBoostBelowHz > 0.0) {
        grid.rollOffHz = *r.noBoostBelowHz;
        // The first grid point at or above the given frequency. It is n when the frequency lies
        // above the band.
        first = std::size_t(std::lower_bound(grid.frequencies.begin(), grid.frequencies.end(), grid.rollOffHz) -
                            grid.frequencies.begin());
    }
    if (r.levelDb) {
        grid.levelDb = *r.levelDb;
    } else {
        // The mean above the roll-off: the level the speaker holds where it
        // plays, not one dragged down by what it cannot play.
        const std::size_t from = first < n ? first : 0;
        // When first is n, the mean is taken over the whole band, which keeps the divisor from
        // being zero.
        grid.levelDb = std::accumulate(d.begin() + std::ptrdiff_t(from), d.end(), 0.0) / double(n - from);
    }
    // Three cases: not given uses the roll-off found above, 0 switches the limit off, and a
    // positive frequency is used as it is.
    grid.noBoostBelowHz = r.noBoostBelowHz.value_or(grid.rollOffHz);
    return grid;
}

TFitScore ScoreFit(const TFitGrid& grid, std::span<const double> eq) {
    TFitScore score;
    const std::size_t n = std::min(grid.frequencies.size(), eq.size());
    if (n == 0) return score;
    double squares = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        // The same difference as the residual in TSearch, so the score reported here and the error
        // minimised there agree.
        const double deviation = grid.measured[k] + eq[k] - grid.target[k] - grid.levelDb;
        squares += deviation * deviation;
        // Of several equally large deviations the lowest frequency is reported.
        if (std::fabs(deviation) > score.worstDb) {
            score.worstDb = std::fabs(deviation);
            score.worstHz = grid.frequencies[k];
        }
    }
    // The root of the mean square: deviations of 3 and 4 dB give sqrt(25 / 2) = 3.54 dB.
    score.errorDb = std::sqrt(squares / double(n));
    return score;
}

TFitResult FitBiquads(const TFitRequest& request, const std::function<bool(double)>& progress) {
    TFitResult result;
    if (std::string why = CheckFitRequest(request); !why.empty()) {
        result.refusal = std::move(why);
        return result;
    }
    result.grid = MakeFitGrid(request);
    const std::vector<double>& f = result.grid.frequencies;

    std::vector<TBiquad> keptBiquads;
    for (std::size_t i = 0; i < 2; ++i)
        if (!request.fitted[i]) keptBiquads.push_back(QuantisedBiquadOf(request.kept[i]));
    // The response with just the kept biquads. It is the starting point for the error figures and
    // also the kept level that the search builds on.
    result.eqBefore = ResponseLevelsAt(keptBiquads, request.fs, f);
    result.before = ScoreFit(result.grid, result.eqBefore);

    TSearch search(request, result.grid, result.eqBefore, progress);
    std::vector<TParams> best = search.Run();
    // Tested before best is read, since a cancelled search returns no values. The grid and the
    // score before the fit stay in the result.
    if (search.cancelled) {
        result.cancelled = true;
        return result;
    }

    std::vector<TBiquad> all;
    std::size_t next = 0;
    // next moves on for fitted slots alone. When just BQ2 is fitted, best has a single entry, and
    // it goes to the second biquad.
    for (std::size_t i = 0; i < 2; ++i) {
        TFittedBiquad& b = result.biquads[i];
        if (!request.fitted[i]) {
            b.role = TFittedBiquad::TRole::Kept;
            // The kept bytes go through unchanged. Only bytes is filled here, not the words or
            // coefficients, so later users of a kept biquad have to decode the bytes.
            std::copy(request.kept[i].begin(), request.kept[i].end(), b.biquad.bytes.begin());
            all.push_back(QuantisedBiquadOf(request.kept[i]));
            continue;
        }
        const TParams& p = best[next++];
        const std::optional<TDesignedBiquad> designed = Design(p, request.fs);
        b.role = p.kind == TKind::Off ? TFittedBiquad::TRole::Off : TFittedBiquad::TRole::Designed;
        b.design = RequestOf(p, request.fs);
        b.biquad = designed.value_or(PassThroughBiquad());
        all.push_back(b.biquad.QuantisedBiquad());
    }
    // Computed from the final rounded coefficients by the general response function and not by the
    // search's fast logarithm; the scores and the cap test below rest on these levels.
    result.eqAfter = ResponseLevelsAt(all, request.fs, f);
    result.after = ScoreFit(result.grid, result.eqAfter);
    const auto top = std::max_element(result.eqAfter.begin(), result.eqAfter.end());
    result.largestBoostDb = *top;
    result.largestBoostHz = f[std::size_t(top - result.eqAfter.begin())];
    result.levelChangeDb = Mean(result.eqAfter) - Mean(result.eqBefore);
    // Off is exact and kept biquads are not this fit's work, so the rounding report is limited to
    // designed ones.
    for (std::size_t i = 0; i < 2; ++i)
        if (result.biquads[i].role == TFittedBiquad::TRole::Designed)
            result.quantisationWarnings[i] =
                QuantisationWarning(ReportQuantisation(result.biquads[i].biquad, request.fs));
    // In the search the cap is a penalty and not a hard limit, so the result is tested at each
    // grid point. The all-off solution is among those compared, which is why a failure is put down
    // to the kept biquad.
    bool over = false;
    for (std::size_t k = 0; k < f.size(); ++k) {
        const double cap = f[k] < result.grid.noBoostBelowHz ? std::min(request.maxBoostDb, 0.0) : request.maxBoostDb;
        over = over || result.eqAfter[k] > cap + kFitBoostToleranceDb;
    }
    if (over) {
        // A fresh result, so that the caller gets the reason without the biquads of a fit that was
        // turned down.
        TFitResult refused;
        refused.refusal = "No fit keeps the EQ at or below the maximum boost of " + Number(request.maxBoostDb) + " dB" +
                          (result.grid.noBoostBelowHz > 0.0
                               ? " (0 dB below " + Number(result.grid.noBoostBelowHz) + " Hz)"
                               : std::string()) +
                          ": the kept biquad alone rises above it.";
        return refused;
    }
    return result;
}

namespace {

std::string Fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value == 0.0 ? 0.0 : value);   // no "-0.00"
    std::string text(buffer);
    // Removes the sign of small negative values that round to zero: -0.004 with two decimals
    // prints as -0.00 and becomes 0.00, while -0.01 contains another digit and keeps its sign.
    if (text.find_first_not_of("-0.") == std::string::npos && text[0] == '-') text.erase(0, 1);
    return text;
}

// One decimal below 100 Hz, none from there on: 63.5 gives 63.5 Hz and 1000 gives 1000 Hz. The
// choice is made before rounding, so 99.96 gives 100.0 Hz.
std::string HzText(double hz) { return Fixed(hz, hz < 100.0 ? 1 : 0) + " Hz"; }

std::string FittedText(const TFittedBiquad& b) {
    // The design of an off biquad holds placeholder values and that of a kept one was not filled,
    // so only a designed biquad is described by its numbers.
    if (b.role != TFittedBiquad::TRole::Designed) return b.Description();
    const TDesignRequest& d = b.design;
    const std::string shape = d.type == TBiquadType::Peaking ? "Q " + Fixed(d.q, 2) : "S " + Fixed(d.slope, 2);
    return std::string(BiquadTypeCaption(d.type)) + ", f0 " + HzText(d.f0) + ", " + shape + ", gain " +
           Fixed(d.gainDb, 2) + " dB";
}

}   // namespace

// Meant for a completed fit: the grid's first and last frequency are read without a test, and a
// refused result has an empty grid.
std::vector<std::string> FitReportLines(const TFitRequest& request, const TFitResult& r,
                                        const std::string& measurementNote) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < 2; ++i) lines.push_back("BQ" + std::to_string(i + 1) + ": " + FittedText(r.biquads[i]));
    const TFitGrid& g = r.grid;
    std::string level = "Level " + Fixed(g.levelDb, 2) + " dB";
    // A given 0 means no limit, so it does not count as a given roll-off; this is the same test as
    // in MakeFitGrid().
    const bool rollOffGiven = request.noBoostBelowHz && *request.noBoostBelowHz > 0.0;
    // The cases follow the precedence in MakeFitGrid(): a given level wins over a given roll-off,
    // and that over the one found. A roll-off at the band's first point means there is none inside
    // the band.
    if (request.levelDb)
        level += " (given)";
    else if (rollOffGiven)
        level += " (the mean above " + HzText(g.rollOffHz) + ", as given)";
    else if (g.rollOffHz > g.frequencies.front())
        level += " (the mean above the roll-off at " + HzText(g.rollOffHz) + ")";
    else
        level += " (the mean over the band; no roll-off in it)";
    if (g.noBoostBelowHz > g.frequencies.front()) level += "; no boost below " + HzText(g.noBoostBelowHz);
    if (request.smoothing.kind != TSmoothing::TKind::None) level += "; smoothing " + SmoothingName(request.smoothing);
    lines.push_back(level);
    lines.push_back("Error before " + Fixed(r.before.errorDb, 2) + " dB, after " + Fixed(r.after.errorDb, 2) +
                    " dB (RMS of measurement + EQ - target - level over " + std::to_string(g.frequencies.size()) +
                    " points, 1/48 octave apart, " + HzText(g.frequencies.front()) + " to " +
                    HzText(g.frequencies.back()) + ")");
    lines.push_back("Largest deviation before " + Fixed(r.before.worstDb, 2) + " dB at " + HzText(r.before.worstHz) +
                    ", after " + Fixed(r.after.worstDb, 2) + " dB at " + HzText(r.after.worstHz));
    lines.push_back("Level change over the band " + Fixed(r.levelChangeDb, 2) + " dB; largest boost " +
                    Fixed(r.largestBoostDb, 2) + " dB at " + HzText(r.largestBoostHz));
    if (!measurementNote.empty()) lines.push_back("Measurement: " + measurementNote);
    for (std::size_t i = 0; i < 2; ++i)
        if (!r.quantisationWarnings[i].empty())
            lines.push_back("BQ" + std::to_string(i + 1) + ": " + r.quantisationWarnings[i]);
    return lines;
}

TFitCurves FitCurvesAt(const TFitRequest& request, const TFitResult& r, std::span<const double> frequencies) {
    TFitCurves curves;
    const TMeasurement smoothed = SmoothMeasurement(request.measurement, request.smoothing);
    std::array<TBiquad, 2> chain{};
    for (std::size_t i = 0; i < 2; ++i) {
        // Decoded from the bytes, because these are filled for off, designed and kept biquads
        // alike.
        chain[i] = QuantisedBiquadOf(r.biquads[i].biquad.bytes);
        curves.biquads[i] = ResponseLevelsAt(std::span<const TBiquad>(&chain[i], 1), request.fs, frequencies);
    }
    const std::vector<double> eq = ResponseLevelsAt(chain, request.fs, frequencies);
    for (std::size_t k = 0; k < frequencies.size(); ++k) {
        // Nothing is drawn where nothing was measured.
        const double f = frequencies[k];
        const auto inside = [f](const TMeasurement& m) {
            return !m.frequencies.empty() && f >= m.frequencies.front() && f <= m.frequencies.back();
        };
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Shown relative to the fit's level, so that it can be compared with the target directly.
        const double measured = inside(smoothed) ? LevelAt(smoothed, f) - r.grid.levelDb : nan;
        curves.measured.push_back(measured);
        curves.target.push_back(!request.target ? 0.0 : inside(*request.target) ? LevelAt(*request.target, f) : nan);
        // NaN carries over, so the prediction has the same gaps as the measurement.
        curves.predicted.push_back(measured + eq[k]);
    }
    return curves;
}
