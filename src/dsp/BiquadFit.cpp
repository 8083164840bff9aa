// Built without floating-point contraction (see src/CMakeLists.txt), like the
// response code: the objective must not depend on the machine.
#include "dsp/BiquadFit.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <numeric>

#include "dsp/FastLevel.h"

namespace {

constexpr double kWordScale = 8388608.0;   // 2^23
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string Number(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// 10 log10(x) for a squared magnitude; infinity for what is not a positive,
// finite number (no fit survives it).
inline double LevelOfSquared(double x) {
    const bool finite = (x > 0.0) & (x <= std::numeric_limits<double>::max());
    const double level = kTenLog10Of2 * Log2Positive(finite ? x : 1.0);
    // Both sides are double: clang-tidy 14 misreads the constant in a conditional as a narrowing.
    return finite ? level : kInf;   // NOLINT(bugprone-narrowing-conversions)
}

// The unit-circle terms of every grid point, computed once: a biquad's level
// there is then a few multiplications and one logarithm.
class TGridEvaluator {
public:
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
        for (std::size_t k = 0; k < n; ++k) out[k] += LevelOfSquared(SquaredMagnitude(q, k));
    }

    // Multiplies ratio[k] by the biquad's squared magnitude.
    void MultiplySquaredMagnitudes(const TBiquad& q, double* ratio) const {
        for (std::size_t k = 0; k < n; ++k) ratio[k] *= SquaredMagnitude(q, k);
    }

private:
    // |H|^2 at grid point k, without a complex division.
    double SquaredMagnitude(const TBiquad& q, std::size_t k) const {
        const double nr = q.b0 + q.b1 * c1[k] + q.b2 * c2[k];
        const double ni = q.b1 * s1[k] + q.b2 * s2[k];
        const double dr = 1.0 + q.A1 * c1[k] + q.A2 * c2[k];
        const double di = q.A1 * s1[k] + q.A2 * s2[k];
        return (nr * nr + ni * ni) / (dr * dr + di * di);
    }

    std::size_t n;
    std::vector<double> c1, s1, c2, s2;
};

// One fitted biquad's type and values; shape is Q or S.
enum class TKind { Off, Peaking, LowShelf, HighShelf };
struct TParams {
    TKind kind = TKind::Off;
    double f0 = 0.0, shape = 0.0, gainDb = 0.0;
};

TDesignRequest RequestOf(const TParams& p, double fs) {
    TDesignRequest r;
    r.type = p.kind == TKind::LowShelf    ? TBiquadType::LowShelf
             : p.kind == TKind::HighShelf ? TBiquadType::HighShelf
                                          : TBiquadType::Peaking;
    r.fs = fs;
    r.f0 = p.f0;
    if (p.kind == TKind::Peaking)
        r.q = p.shape;
    else
        r.slope = p.shape;
    r.gainDb = p.gainDb;
    return r;
}

// The designed words, or nothing when the core refuses the values.
std::optional<TDesignedBiquad> Design(const TParams& p, double fs) {
    if (p.kind == TKind::Off) return PassThroughBiquad();
    TDesignResult result = DesignBiquad(RequestOf(p, fs));
    if (!result.ok()) return std::nullopt;
    return result.biquads[0];
}

// The fit's limits on the values of a type.
struct TBounds {
    double fLow, fHigh, gainLow, gainHigh;
    double ShapeLow(TKind k) const { return k == TKind::Peaking ? kFitMinQ : kFitMinSlope; }
    double ShapeHigh(TKind k) const { return k == TKind::Peaking ? kFitMaxQ : kFitMaxSlope; }
};

std::vector<double> LogSpaced(double low, double high, std::size_t count) {
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = count == 1 ? low : low * std::pow(high / low, double(i) / double(count - 1));
    if (count > 1) values.back() = high;
    return values;
}

std::vector<double> LinSpaced(double low, double high, std::size_t count) {
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = count == 1 ? low : low + (high - low) * double(i) / double(count - 1);
    return values;
}

// The coarse grid's values of every type; gain 0 is left out (it is off).
std::vector<TParams> CoarseCandidates(const TBounds& b) {
    const double octaves = std::log2(b.fHigh / b.fLow);
    const auto frequencies = LogSpaced(b.fLow, b.fHigh,
                                       std::max<std::size_t>(8, std::size_t(std::ceil(octaves * 6.0)) + 1));
    const auto qs = LogSpaced(kFitMinQ, kFitMaxQ, 8);
    const auto slopes = LinSpaced(kFitMinSlope, kFitMaxSlope, 4);
    std::vector<double> gains;
    const std::size_t steps = std::size_t(std::ceil((b.gainHigh - b.gainLow) / 2.0));
    for (double g : LinSpaced(b.gainLow, b.gainHigh, steps + 1))
        if (std::fabs(g) > 0.25) gains.push_back(g);
    std::vector<TParams> candidates;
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
    for (; k + 4 <= n; k += 4) {
        s0 += a[k] * b[k];
        s1 += a[k + 1] * b[k + 1];
        s2 += a[k + 2] * b[k + 2];
        s3 += a[k + 3] * b[k + 3];
    }
    for (; k < n; ++k) s0 += a[k] * b[k];
    return (s0 + s1) + (s2 + s3);
}

double Mean(std::span<const double> v) {
    return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

// The search over one request: d_k = M_k - T_k + (the kept biquads' level)
// is what the fitted biquads add to.
class TSearch {
public:
    TSearch(const TFitRequest& r, const TFitGrid& g, std::span<const double> keptLevels,
            const std::function<bool(double)>& progress)
        : request(r), evaluator(g.frequencies, r.fs), n(g.frequencies.size()),
          kept(keptLevels.begin(), keptLevels.end()), progress(progress) {
        bounds = {r.lowHz, r.highHz, kFitMinGainDb, r.maxBoostDb};
        base.resize(n);
        for (std::size_t k = 0; k < n; ++k) base[k] = g.measured[k] - g.target[k] + kept[k];
        baseMean = Mean(base);
        keptMax = *std::max_element(kept.begin(), kept.end());
        for (int i = 0; i < 2; ++i)
            if (r.fitted[std::size_t(i)]) slots.push_back(i);
    }

    bool cancelled = false;

    // The best values for the fitted slots (one or two), in slot order.
    std::vector<TParams> Run() {
        Coarse();
        if (cancelled) return {};
        std::vector<std::vector<TParams>> starts = slots.size() == 2 ? Pairs() : Singles();
        if (cancelled) return {};
        std::vector<TParams> best(slots.size());   // all off: feasible whenever the kept ones are
        double bestValue = Objective(best);
        for (std::size_t s = 0; s < starts.size(); ++s) {
            if (!Report(0.5 + 0.5 * double(s) / double(starts.size()))) return {};
            std::vector<TParams> refined = Refine(starts[s]);
            const double value = Objective(refined);
            if (value < bestValue) {
                bestValue = value;
                best = refined;
            }
        }
        return best;
    }

    // Error plus a penalty for every dB above the maximum boost: the
    // refinement's view of the constraint.
    double Objective(const std::vector<TParams>& params) {
        // The squared magnitudes of the fitted biquads multiply: one
        // logarithm per point for all of them.
        ratio.assign(n, 1.0);
        for (const TParams& p : params) {
            if (p.kind == TKind::Off) continue;
            const auto designed = Design(p, request.fs);
            if (!designed) return kInf;
            evaluator.MultiplySquaredMagnitudes(designed->QuantisedBiquad(), ratio.data());
        }
        scratch.resize(n);
        double sum = 0.0, top = -kInf;
        for (std::size_t k = 0; k < n; ++k) {
            const double eq = LevelOfSquared(ratio[k]) + kept[k];
            top = std::max(top, eq);
            scratch[k] = eq + base[k] - kept[k];
            sum += scratch[k];
        }
        const double mean = sum / double(n);
        double squares = 0.0;
        for (std::size_t k = 0; k < n; ++k) squares += (scratch[k] - mean) * (scratch[k] - mean);
        if (!std::isfinite(squares)) return kInf;
        const double over = top - request.maxBoostDb - kFitBoostToleranceDb;
        return std::sqrt(squares / double(n)) + (over > 0.0 ? 10.0 * (over + 0.01) : 0.0);
    }

private:
    struct TCandidate {
        TParams params;
        double top = 0.0;         // its highest level on the grid
        double error2 = 0.0;      // n * squared error alone
        std::size_t offset = 0;   // its centred levels in centred[]
    };

    bool Report(double fraction) {
        if (progress && !progress(fraction)) cancelled = true;
        return !cancelled;
    }

    // Every coarse candidate's centred levels, and its error alone.
    void Coarse() {
        const std::vector<TParams> params = CoarseCandidates(bounds);
        candidates.reserve(params.size());
        centred.reserve(params.size() * n);
        std::vector<double> levels(n);
        const double scale = slots.size() == 2 ? 0.3 : 0.5;
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (i % 256 == 0 && !Report(scale * double(i) / double(params.size()))) return;
            const auto designed = Design(params[i], request.fs);
            if (!designed) continue;
            std::fill(levels.begin(), levels.end(), 0.0);
            evaluator.AddLevels(designed->QuantisedBiquad(), levels.data());
            const double mean = Mean(levels);
            if (!std::isfinite(mean)) continue;
            TCandidate c{params[i], *std::max_element(levels.begin(), levels.end()), 0.0, centred.size()};
            if (c.top + keptMax > request.maxBoostDb + kFitBoostToleranceDb && !Feasible(levels.data(), nullptr))
                continue;
            for (std::size_t k = 0; k < n; ++k) {
                const double e = levels[k] - mean;
                centred.push_back(e);
                const double r = base[k] - baseMean + e;
                c.error2 += r * r;
            }
            candidates.push_back(c);
        }
    }

    // The whole EQ (kept, a and b) at or below the maximum boost everywhere.
    bool Feasible(const double* a, const double* b) const {
        for (std::size_t k = 0; k < n; ++k)
            if (kept[k] + a[k] + (b ? b[k] : 0.0) > request.maxBoostDb + kFitBoostToleranceDb) return false;
        return true;
    }

    // Uncentred levels of a candidate.
    void LevelsOf(const TCandidate& c, double* out) const {
        const auto designed = Design(c.params, request.fs);
        std::fill(out, out + n, 0.0);
        evaluator.AddLevels(designed->QuantisedBiquad(), out);
    }

    // The best candidates alone, at most a few of each type and frequency
    // so that the starts are spread over the alternatives.
    std::vector<std::size_t> BestSpread(std::size_t count, std::size_t perPlace) const {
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
                return q.kind == p.kind && std::fabs(std::log2(q.f0 / p.f0)) < 0.2;
            }));
            if (same < perPlace) chosen.push_back(i);
        }
        return chosen;
    }

    std::vector<std::vector<TParams>> Singles() {
        std::vector<std::vector<TParams>> starts;
        for (std::size_t i : BestSpread(8, 2)) starts.push_back({candidates[i].params});
        return starts;
    }

    // For each of the best first candidates, its best partner over the whole
    // coarse grid (or none): |c(d) + e_a + e_b|^2 = |u|^2 + |e_b|^2 + 2 u.e_b
    // with u = c(d) + e_a, all centred.
    std::vector<std::vector<TParams>> Pairs() {
        struct TPair {
            double error2;
            std::vector<TParams> params;
        };
        std::vector<TPair> pairs;
        std::vector<double> norm2(candidates.size());
        for (std::size_t j = 0; j < candidates.size(); ++j) {
            const double* e = centred.data() + candidates[j].offset;
            norm2[j] = std::inner_product(e, e + n, e, 0.0);
        }
        // One pass over the candidates' levels (megabytes), each against
        // every first's u (kilobytes, held in the cache).
        const std::vector<std::size_t> firsts = BestSpread(40, 3);
        const std::size_t m = firsts.size();
        std::vector<double> u(m * n), best(m);
        std::vector<std::size_t> bestJ(m, candidates.size());
        std::vector<std::vector<double>> levelsA(m);
        std::vector<double> levelsB(n);
        for (std::size_t f = 0; f < m; ++f) {
            const TCandidate& a = candidates[firsts[f]];
            const double* ea = centred.data() + a.offset;
            for (std::size_t k = 0; k < n; ++k) u[f * n + k] = base[k] - baseMean + ea[k];
            best[f] = a.error2;   // a alone
        }
        for (std::size_t j = 0; j < candidates.size(); ++j) {
            if (j % 256 == 0 && !Report(0.3 + 0.2 * double(j) / double(candidates.size()))) return {};
            const TCandidate& b = candidates[j];
            const double* eb = centred.data() + b.offset;
            bool levelsBKnown = false;
            for (std::size_t f = 0; f < m; ++f) {
                const TCandidate& a = candidates[firsts[f]];
                const double e2 = a.error2 + norm2[j] + 2.0 * Dot(u.data() + f * n, eb, n);
                if (e2 >= best[f]) continue;
                if (a.top + b.top + keptMax > request.maxBoostDb + kFitBoostToleranceDb) {
                    if (levelsA[f].empty()) {
                        levelsA[f].resize(n);
                        LevelsOf(a, levelsA[f].data());
                    }
                    if (!levelsBKnown) LevelsOf(b, levelsB.data());
                    levelsBKnown = true;
                    if (!Feasible(levelsA[f].data(), levelsB.data())) continue;
                }
                best[f] = e2;
                bestJ[f] = j;
            }
        }
        for (std::size_t f = 0; f < m; ++f)
            pairs.push_back({best[f],
                             {candidates[firsts[f]].params,
                              bestJ[f] < candidates.size() ? candidates[bestJ[f]].params : TParams{}}});
        std::sort(pairs.begin(), pairs.end(), [](const TPair& x, const TPair& y) { return x.error2 < y.error2; });
        std::vector<std::vector<TParams>> starts;
        for (const TPair& p : pairs) {
            if (starts.size() == 8) break;
            const bool seen = std::any_of(starts.begin(), starts.end(), [&](const std::vector<TParams>& s) {
                const auto same = [](const TParams& x, const TParams& y) {
                    return x.kind == y.kind && x.f0 == y.f0 && x.shape == y.shape && x.gainDb == y.gainDb;
                };
                return (same(s[0], p.params[0]) && same(s[1], p.params[1])) ||
                       (same(s[0], p.params[1]) && same(s[1], p.params[0]));
            });
            if (!seen) starts.push_back(p.params);
        }
        return starts;
    }

    // The values of the biquads that are on, as coordinates of a roughly
    // even scale: octaves, the logarithm of Q or S, and dB / 6.
    std::vector<double> Coordinates(const std::vector<TParams>& params) const {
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
        std::vector<TParams> params = shape;
        std::size_t i = 0;
        double distance = 0.0;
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
            i += 3;
        }
        if (outside) *outside = distance;
        return params;
    }

    // Nelder-Mead from the start, then once more from where it ended with a
    // fresh simplex (a collapsed simplex is the method's usual trap).
    std::vector<TParams> Refine(const std::vector<TParams>& start) {
        std::vector<double> x = Coordinates(start);
        if (x.empty()) return start;
        double value = kInf;
        for (double step : {0.25, 0.1, 0.04}) {
            double next = 0.0;
            x = Coordinates(ParamsOf(start, NelderMead(start, x, step, next)));
            const bool improved = next < value - 1e-5;
            value = std::min(value, next);
            if (!improved) break;
        }
        return ParamsOf(start, x);
    }

    std::vector<double> NelderMead(const std::vector<TParams>& shape, const std::vector<double>& x0, double step,
                                   double& bestValue) {
        const std::size_t d = x0.size();
        std::vector<std::vector<double>> simplex(d + 1, x0);
        std::vector<double> values(d + 1);
        for (std::size_t i = 0; i < d; ++i) simplex[i + 1][i] += step;
        // Outside the bounds the clamped objective would be flat, and a
        // simplex lying there collapses: the distance outside slopes it back.
        const auto f = [&](const std::vector<double>& x) {
            double outside = 0.0;
            const std::vector<TParams> params = ParamsOf(shape, x, &outside);
            return Objective(params) + outside;
        };
        for (std::size_t i = 0; i <= d; ++i) values[i] = f(simplex[i]);
        std::vector<std::size_t> order(d + 1);
        std::vector<double> centroid(d), trial(d), trial2(d);
        const std::size_t maxEvaluations = 100 * d;
        std::size_t evaluations = d + 1;
        while (evaluations < maxEvaluations) {
            std::iota(order.begin(), order.end(), 0);
            std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
            const std::size_t best = order.front(), worst = order.back(), second = order[d - 1];
            if (values[worst] - values[best] < 1e-7) break;
            std::fill(centroid.begin(), centroid.end(), 0.0);
            for (std::size_t i = 0; i <= d; ++i)
                if (i != worst)
                    for (std::size_t c = 0; c < d; ++c) centroid[c] += simplex[i][c] / double(d);
            const auto along = [&](double t, std::vector<double>& out) {
                for (std::size_t c = 0; c < d; ++c) out[c] = centroid[c] + t * (simplex[worst][c] - centroid[c]);
            };
            along(-1.0, trial);
            const double reflected = f(trial);
            ++evaluations;
            if (reflected < values[best]) {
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
                along(reflected < values[worst] ? -0.5 : 0.5, trial2);
                const double contracted = f(trial2);
                ++evaluations;
                if (contracted < std::min(reflected, values[worst])) {
                    simplex[worst] = trial2;
                    values[worst] = contracted;
                } else {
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
        const std::size_t best = std::size_t(std::min_element(values.begin(), values.end()) - values.begin());
        bestValue = values[best];
        return simplex[best];
    }

    const TFitRequest& request;
    TGridEvaluator evaluator;
    std::size_t n;
    std::vector<double> kept, base, scratch, ratio;
    double baseMean = 0.0, keptMax = 0.0;
    TBounds bounds{};
    std::vector<int> slots;
    std::vector<TCandidate> candidates;
    std::vector<double> centred;
    const std::function<bool(double)>& progress;
};

std::string BandText(double low, double high) { return Number(low) + " to " + Number(high) + " Hz"; }

}   // namespace

TDesignedBiquad PassThroughBiquad() {
    TDesignedBiquad b;
    b.exact = {1.0, 0.0, 0.0, 0.0, 0.0};
    b.quantised = b.exact;
    b.words = {std::int32_t(kWordScale), 0, 0, 0, 0};
    const auto bytes = Fixed5_23Bytes(b.words[0]);
    std::copy(bytes.begin(), bytes.end(), b.bytes.begin());
    return b;
}

TBiquad QuantisedBiquadOf(std::span<const std::uint8_t, 20> bytes) {
    std::array<double, 5> c{};
    for (std::size_t k = 0; k < 5; ++k) {
        const std::uint32_t u = std::uint32_t(bytes[4 * k]) << 24 | std::uint32_t(bytes[4 * k + 1]) << 16 |
                                std::uint32_t(bytes[4 * k + 2]) << 8 | bytes[4 * k + 3];
        c[k] = double(static_cast<std::int32_t>(u)) / kWordScale;
    }
    return {c[0], c[1], c[2], -c[3], -c[4]};
}

std::optional<std::array<std::uint8_t, 20>> EqFileBiquadBytes(std::string_view text, int biquadNumber,
                                                              std::string& error, std::string* lineText) {
    const char digit = biquadNumber == 2 ? '2' : '1';
    const std::string name = std::string("Q") + digit;
    std::optional<std::array<std::uint8_t, 20>> found;
    error.clear();
    const auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.size() < 2 || (line[0] != 'Q' && line[0] != 'q') || line[1] != digit) continue;
        std::array<std::uint8_t, 20> bytes{};
        std::size_t count = 0, at = 2;
        bool bad = false;
        while (!bad) {
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
            if (at >= line.size()) break;
            int value = 0, digits = 0;
            while (at < line.size() && hex(line[at]) >= 0 && digits < 3) value = value * 16 + hex(line[at++]), ++digits;
            const bool ends = at >= line.size() || line[at] == ' ' || line[at] == '\t' || line[at] == '\r';
            if (digits == 0 || digits > 2 || !ends || count == bytes.size())
                bad = true;
            else
                bytes[count++] = static_cast<std::uint8_t>(value);
        }
        if (bad || count != bytes.size()) {
            error = "line " + std::to_string(lineNumber) + ": a " + name + " line holds 20 bytes of two hex digits";
            return std::nullopt;
        }
        found = bytes;
        if (lineText) lineText->assign(line.substr(0, line.find_last_not_of('\r') + 1));
    }
    if (!found) error = "no " + name + " line";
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

std::string CheckFitRequest(const TFitRequest& r) {
    if (!std::isfinite(r.fs) || r.fs <= 0.0) return "The sample rate must be a positive number of Hz.";
    if (!std::isfinite(r.lowHz) || !std::isfinite(r.highHz) || r.lowHz <= 0.0 || r.highHz <= r.lowHz)
        return "The band must run from a positive frequency up to a higher one.";
    if (r.highHz >= r.fs / 2.0) return "The band must end below " + Number(r.fs / 2.0) + " Hz (half the sample rate).";
    if (r.highHz < r.lowHz * std::exp2(1.0 / kFitPointsPerOctave)) return "The band must span at least 1/48 octave.";
    const auto inside = [&](const TMeasurement& m, const char* what) -> std::string {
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
    if (!r.fitted[0] && !r.fitted[1]) return "There is no biquad to fit.";
    for (std::size_t i = 0; i < 2; ++i)
        if (!r.fitted[i] && !IsStable(QuantisedBiquadOf(r.kept[i])))
            return "The kept biquad BQ" + std::to_string(i + 1) + " is unstable.";
    return {};
}

TFitGrid MakeFitGrid(const TFitRequest& r) {
    TFitGrid grid;
    // Exact powers of two land on hi itself (lo 2^4 when hi is 16 lo).
    for (int k = 0;; ++k) {
        const double f = r.lowHz * std::exp2(double(k) / kFitPointsPerOctave);
        if (f > r.highHz) break;
        grid.frequencies.push_back(f);
        grid.measured.push_back(LevelAt(r.measurement, f));
        grid.target.push_back(r.target ? LevelAt(*r.target, f) : 0.0);
    }
    return grid;
}

TFitScore ScoreFit(const TFitGrid& grid, std::span<const double> eq) {
    TFitScore score;
    const std::size_t n = std::min(grid.frequencies.size(), eq.size());
    if (n == 0) return score;
    std::vector<double> r(n);
    for (std::size_t k = 0; k < n; ++k) r[k] = grid.measured[k] + eq[k] - grid.target[k];
    const double mean = Mean(r);
    double squares = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double deviation = r[k] - mean;
        squares += deviation * deviation;
        if (std::fabs(deviation) > score.worstDb) {
            score.worstDb = std::fabs(deviation);
            score.worstHz = grid.frequencies[k];
        }
    }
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
    result.eqBefore = ResponseLevelsAt(keptBiquads, request.fs, f);
    result.before = ScoreFit(result.grid, result.eqBefore);

    TSearch search(request, result.grid, result.eqBefore, progress);
    std::vector<TParams> best = search.Run();
    if (search.cancelled) {
        result.cancelled = true;
        return result;
    }

    std::vector<TBiquad> all;
    std::size_t next = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        TFittedBiquad& b = result.biquads[i];
        if (!request.fitted[i]) {
            b.role = TFittedBiquad::TRole::Kept;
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
    result.eqAfter = ResponseLevelsAt(all, request.fs, f);
    result.after = ScoreFit(result.grid, result.eqAfter);
    const double top = *std::max_element(result.eqAfter.begin(), result.eqAfter.end());
    if (top > request.maxBoostDb + kFitBoostToleranceDb) {
        TFitResult refused;
        refused.refusal = "No fit keeps the EQ at or below the maximum boost of " + Number(request.maxBoostDb) +
                          " dB: the kept biquad alone rises above it.";
        return refused;
    }
    return result;
}
