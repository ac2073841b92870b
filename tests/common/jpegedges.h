#pragma once
// The most expensive JPEGs the check accepts under each of its weighing's rules, at the edge: one-coefficient
// scans, DC-only scans, frames sampled 4:1:1 and 4:1:0, a restart marker after every MCU and the scan cap; each
// with the picture a scan more that it refuses and a baseline of the same frame coding every coefficient to set it
// beside.
// Tests and benchmarks using them link zlib and orv_foundation.

#include "hostilepictures.h"
#include "picturedecode.h"

#include <functional>
#include <vector>

namespace jpegedges {

using hostilepictures::JpegCoding;
using hostilepictures::JpegScan;

// Sampling factors of the first component, across in the high half and down in the low: the others are 1:1.
constexpr quint8 sampled444 = 0x11;
constexpr quint8 sampled411 = 0x41;
constexpr quint8 sampled410 = 0x42;

struct Edge {
    const char* name;
    QByteArray accepted; // the most expensive of its kind the check accepts
    QByteArray refused;  // a scan more
    QByteArray baseline; // one scan of the same frame, every coefficient of every block coded
};

// The rules, by the names Edge carries.
enum class Rule { OneCoefficient, DcOnly, Sampled411, Sampled410, RestartEveryMcu, ScanCap };

inline bool fits(const QByteArray& jpeg)
{
    return checkDownloadedPicture(jpeg).fits(maxDownloadedPictureSide);
}

// The longest start of `script` the check accepts, and that start with a scan more; `make` makes a picture of
// scans. Adding a scan only adds work, so the starts accepted are those up to one length.
inline std::pair<QByteArray, QByteArray> longestAccepted(const std::function<QByteArray(const std::vector<JpegScan>&)>& make,
                                                         const std::vector<JpegScan>& script)
{
    const auto start = [&script](size_t count) { return std::vector<JpegScan>(script.begin(), script.begin() + long(count)); };
    size_t low = 1; // accepted
    size_t high = script.size(); // refused
    if (!fits(make(start(low))) || fits(make(script)))
        return {};
    while (high - low > 1) {
        const size_t middle = (low + high) / 2;
        (fits(make(start(middle))) ? low : high) = middle;
    }
    return {make(start(low)), make(start(high))};
}

// The DC of all `components`, then one coefficient a scan, each component in turn, from the first coefficient:
// each scan visits every block of its component, bringing one coefficient.
inline std::vector<JpegScan> oneCoefficientScans(int components)
{
    std::vector<JpegScan> script = {{hostilepictures::allOf(components), 0, 0, 0, 0}};
    for (int k = 1; k < 64; ++k) {
        for (int c = 0; c < components; ++c)
            script.push_back({{c}, k, k, 0, 0});
    }
    return script;
}

// The DC of all `components` brought from bit 13, then refined a bit a scan: each scan visits every block.
inline std::vector<JpegScan> dcOnlyScans(int components)
{
    std::vector<JpegScan> script = {{hostilepictures::allOf(components), 0, 0, 0, 13}};
    for (int bit = 13; bit > 0; --bit)
        script.push_back({hostilepictures::allOf(components), 0, 0, bit, bit - 1});
    return script;
}

// The DC of all three components, then the second's DC refined and its first coefficients brought a bit a scan
// (as hostilepictures::longestProgression): in a frame sampled 4:1:0 each of its scans visits a tenth of the
// blocks, so the most scans allowed take little work.
inline std::vector<JpegScan> manyScans()
{
    std::vector<JpegScan> script = {{{0, 1, 2}, 0, 0, 0, 10}};
    const std::vector<JpegScan> more = hostilepictures::longestProgression(maxJpegScans + 20, {1});
    script.insert(script.end(), more.begin() + 1, more.end()); // its DC came with the first scan
    return script;
}

// The most rows a frame `width` wide of three components sampled as `sampling` may have for `fitting` to hold of
// its progressive DC scan; at least 8.
inline int mostRows(int width, quint8 sampling, const std::function<bool(const CheckedPicture&)>& fitting)
{
    const auto fitsAt = [&](int rows) {
        return fitting(checkDownloadedPicture(hostilepictures::jpegWithScript(
            QSize(width, rows), 3, JpegCoding::Progressive, {{{0, 1, 2}, 0, 0, 0, 0}}, 16, sampling)));
    };
    int low = 8;
    int high = maxDownloadedPictureSide + 1;
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        (fitsAt(middle) ? low : high) = middle;
    }
    return low;
}

inline const char* nameOf(Rule rule)
{
    switch (rule) {
    case Rule::OneCoefficient: return "one-coefficient scans";
    case Rule::DcOnly: return "DC-only scans";
    case Rule::Sampled411: return "4:1:1, one-coefficient scans";
    case Rule::Sampled410: return "4:1:0, one-coefficient scans";
    case Rule::RestartEveryMcu: return "a restart marker every MCU";
    case Rule::ScanCap: return "the scan cap, 4:1:0";
    }
    return "";
}

// The picture of `rule` at `size`, its blocks saying as much as they can: the work a scan asks grows with what
// its blocks say, and a baseline coding every coefficient is the most an ordinary picture of the frame asks.
inline Edge edgeOf(Rule rule, const QSize& size)
{
    const auto dense = [&size](quint8 sampling, int restartInterval = 0) {
        return [&size, sampling, restartInterval](const std::vector<JpegScan>& scans) {
            return hostilepictures::codedJpeg(size, 3, JpegCoding::Progressive, scans, hostilepictures::JpegContent::Dense,
                                              sampling, restartInterval);
        };
    };
    const auto baseline = [&size](quint8 sampling) {
        return hostilepictures::codedJpeg(size, 3, JpegCoding::Baseline, {{{0, 1, 2}}}, hostilepictures::JpegContent::Dense,
                                          sampling);
    };
    std::pair<QByteArray, QByteArray> edge;
    const char* name = nameOf(rule);
    switch (rule) {
    case Rule::OneCoefficient:
        edge = longestAccepted(dense(sampled444), oneCoefficientScans(3));
        return {name, edge.first, edge.second, baseline(sampled444)};
    case Rule::DcOnly:
        edge = longestAccepted(dense(sampled444), dcOnlyScans(3));
        return {name, edge.first, edge.second, baseline(sampled444)};
    case Rule::Sampled411:
        edge = longestAccepted(dense(sampled411), oneCoefficientScans(3));
        return {name, edge.first, edge.second, baseline(sampled411)};
    case Rule::Sampled410:
        edge = longestAccepted(dense(sampled410), oneCoefficientScans(3));
        return {name, edge.first, edge.second, baseline(sampled410)};
    case Rule::RestartEveryMcu:
        edge = longestAccepted(dense(sampled444, 1), oneCoefficientScans(3));
        return {name, edge.first, edge.second, baseline(sampled444)};
    case Rule::ScanCap:
        edge = longestAccepted(dense(sampled410), manyScans());
        return {name, edge.first, edge.second, baseline(sampled410)};
    }
    return {};
}

inline quint8 samplingOf(Rule rule)
{
    return rule == Rule::Sampled411 ? sampled411 : rule == Rule::Sampled410 || rule == Rule::ScanCap ? sampled410 : sampled444;
}

inline std::vector<Rule> allRules()
{
    return {Rule::OneCoefficient, Rule::DcOnly,          Rule::Sampled411,
            Rule::Sampled410,     Rule::RestartEveryMcu, Rule::ScanCap};
}

} // namespace jpegedges
