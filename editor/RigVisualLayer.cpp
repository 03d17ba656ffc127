// The rig visual's layer: the band rasterised into device pixels of its own (the body, the
// style's details inside it, the strokes along its outline, DRASK's flash and the particles)
// and copied over the panel. Shapes are measured as spans on vertical sample lines, a few
// across each layer column; each pixel takes the share of its row the spans cover.

#include "editor/RigVisual.h"
#include "editor/RigVisualPixels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace zephrane
{
namespace
{
using Point = juce::Point<float>;

constexpr float biggest = std::numeric_limits<float>::max();
constexpr float lowest = std::numeric_limits<float>::lowest();

// How much of [lo, hi] lies in row y.
inline float overlap (float lo, float hi, int y)
{
    return juce::jmax (0.0f, juce::jmin (hi, (float) y + 1.0f) - juce::jmax (lo, (float) y));
}

#if defined (__SSE2__)
// Alphas 0..255 (in four lanes) from the shares of rows [top, top + 1) that the spans [lo0, hi0]
// and [lo1, hi1] of two sample lines cover: 255 where both cover a row fully.
inline __m128i twoSampleAlphas (__m128 lo0, __m128 hi0, __m128 lo1, __m128 hi1, __m128 top)
{
    const auto bottom = _mm_add_ps (top, _mm_set1_ps (1.0f)), none = _mm_setzero_ps();
    const auto share = _mm_add_ps (_mm_max_ps (none, _mm_sub_ps (_mm_min_ps (hi0, bottom), _mm_max_ps (lo0, top))),
                                   _mm_max_ps (none, _mm_sub_ps (_mm_min_ps (hi1, bottom), _mm_max_ps (lo1, top))));
    return _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (share, _mm_set1_ps (255.0f / 2.0f)), _mm_set1_ps (0.5f)));
}
#endif

// A colour blended over the rows from `from` to `to` of one layer column, weighted by the share
// of each row that the spans [lo[j], hi[j]] of two sample lines cover, four rows at a time.
void blendShares (juce::uint8* column, size_t lineStride, int from, int to, const float* lo, const float* hi, juce::PixelARGB colour)
{
    int y = from;
   #if defined (__SSE2__)
    const auto source = layerBlend::spreadColour (colour);
    const auto lo0 = _mm_set1_ps (lo[0]), hi0 = _mm_set1_ps (hi[0]), lo1 = _mm_set1_ps (lo[1]), hi1 = _mm_set1_ps (hi[1]);
    const auto rows = _mm_setr_ps (0.0f, 1.0f, 2.0f, 3.0f);
    for (; y + 4 <= to; y += 4)
        layerBlend::blendFourAt (column, lineStride, y, twoSampleAlphas (lo0, hi0, lo1, hi1, _mm_add_ps (_mm_set1_ps ((float) y), rows)), source);
   #endif
    for (; y < to; ++y)
        layerBlend::blendOne (column, lineStride, y, (int) ((overlap (lo[0], hi[0], y) + overlap (lo[1], hi[1], y)) * (255.0f / 2.0f) + 0.5f), colour);
}

// For each row from `from` to `to`, the sum over `samples` sample lines across a layer column of
// the share of the row that each line's span [lo, hi] covers, less the share its hole
// [holeLo, holeHi] covers (no hole where holeLo > holeHi; none at all without holeLo): into
// shares[y - from], which holds three rows more. Four rows at a time.
template <int samples>
void rowShares (int from, int to, const float* lo, const float* hi, const float* holeLo, const float* holeHi, float* shares)
{
   #if defined (__SSE2__)
    const auto rows = _mm_setr_ps (0.0f, 1.0f, 2.0f, 3.0f), one = _mm_set1_ps (1.0f), none = _mm_setzero_ps();
    for (int y = from; y < to; y += 4)
    {
        const auto top = _mm_add_ps (_mm_set1_ps ((float) y), rows), bottom = _mm_add_ps (top, one);
        auto sum = none;
        for (int j = 0; j < samples; ++j)
        {
            sum = _mm_add_ps (sum, _mm_max_ps (none, _mm_sub_ps (_mm_min_ps (_mm_set1_ps (hi[j]), bottom), _mm_max_ps (_mm_set1_ps (lo[j]), top))));
            if (holeLo != nullptr && holeLo[j] <= holeHi[j])
                sum = _mm_sub_ps (sum, _mm_max_ps (none, _mm_sub_ps (_mm_min_ps (_mm_set1_ps (holeHi[j]), bottom),
                                                                     _mm_max_ps (_mm_set1_ps (holeLo[j]), top))));
        }
        _mm_storeu_ps (shares + (y - from), sum);
    }
   #else
    for (int y = from; y < to; ++y)
    {
        float sum = 0.0f;
        for (int j = 0; j < samples; ++j)
            sum += overlap (lo[j], hi[j], y) - (holeLo != nullptr && holeLo[j] <= holeHi[j] ? overlap (holeLo[j], holeHi[j], y) : 0.0f);
        shares[y - from] = sum;
    }
   #endif
}

// Shares summed over `samples` lines as alphas 0..255 (a row covered on every line is opaque).
template <int samples>
void sharesToAlphas (const float* shares, int count, std::int32_t* alphas)
{
    for (int i = 0; i < count; ++i)
        alphas[i] = juce::jlimit (0, 255, (int) (shares[i] * (255.0f / samples) + 0.5f));
}

// The shapes a stroke is made of, each measured as its span on the sample lines it crosses,
// four lines at a time where SSE is at hand (the lines' arrays run three lines past the last).
#if defined (__SSE2__)
inline __m128 select (__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
}

// The four lines from k on, as far as the last.
inline __m128 linesUpTo (int k, int last)
{
    return _mm_castsi128_ps (_mm_cmpgt_epi32 (_mm_set1_epi32 (last + 1), _mm_add_epi32 (_mm_set1_epi32 (k), _mm_setr_epi32 (0, 1, 2, 3))));
}

// The lines' positions from k on, relative to x.
template <typename Spans>
inline __m128 linesFrom (const Spans& s, int k, float x)
{
    return _mm_sub_ps (_mm_add_ps (_mm_set1_ps (s.left), _mm_mul_ps (_mm_set1_ps (s.step), _mm_add_ps (_mm_set1_ps ((float) k), _mm_setr_ps (0.0f, 1.0f, 2.0f, 3.0f)))),
                       _mm_set1_ps (x));
}

// Four lines' spans widened to lo..hi, where valid (and lo <= hi).
template <typename Spans>
inline void widen4 (Spans& s, int k, __m128 lo, __m128 hi, __m128 valid)
{
    valid = _mm_and_ps (valid, _mm_cmple_ps (lo, hi));
    float* low = s.low.data() + k;
    float* high = s.high.data() + k;
    _mm_storeu_ps (low, _mm_min_ps (select (valid, lo, _mm_set1_ps (biggest)), _mm_loadu_ps (low)));
    _mm_storeu_ps (high, _mm_max_ps (select (valid, hi, _mm_set1_ps (lowest)), _mm_loadu_ps (high)));
}
#endif

// A straight piece from (px, py) over (dx, dy), dx > 0, of the given length, widened by r on
// either side, with butt ends: on a vertical line at ex from its start, the band within r
// across it is ex * slope +- r / cos, and the part within 0..length along it lies between the
// perpendiculars through its two ends.
template <typename Spans>
void spanPiece (Spans& s, float px, float py, float dx, float dy, float length, float r)
{
    const float slope = dy / dx;
    const float halfSpan = r * length / dx;
    const float spread = r * std::abs (dy) / length;
    const bool flat = std::abs (dy) <= 1.0e-6f * dx;
    const float inverseSlope = flat ? 0.0f : dx / dy, endOffset = flat ? 0.0f : length * length / dy;
    const int first = s.firstAt (px - spread), last = s.lastAt (px + dx + spread);
   #if defined (__SSE2__)
    for (int k = first; k <= last; k += 4)
    {
        const auto ex = linesFrom (s, k, px);
        const auto centre = _mm_add_ps (_mm_set1_ps (py), _mm_mul_ps (ex, _mm_set1_ps (slope)));
        auto lo = _mm_sub_ps (centre, _mm_set1_ps (halfSpan)), hi = _mm_add_ps (centre, _mm_set1_ps (halfSpan));
        auto valid = linesUpTo (k, last);
        if (! flat)
        {
            const auto a = _mm_sub_ps (_mm_set1_ps (py), _mm_mul_ps (ex, _mm_set1_ps (inverseSlope)));
            const auto b = _mm_add_ps (a, _mm_set1_ps (endOffset));
            lo = _mm_max_ps (lo, _mm_min_ps (a, b));
            hi = _mm_min_ps (hi, _mm_max_ps (a, b));
        }
        else
        {
            valid = _mm_and_ps (valid, _mm_and_ps (_mm_cmpge_ps (ex, _mm_setzero_ps()), _mm_cmple_ps (ex, _mm_set1_ps (dx))));
        }
        widen4 (s, k, lo, hi, valid);
    }
   #else
    for (int k = first; k <= last; ++k)
    {
        const float ex = s.left + s.step * (float) k - px;
        const float centre = py + ex * slope;
        float lo = centre - halfSpan, hi = centre + halfSpan;
        if (! flat)
        {
            float a = py - ex * inverseSlope, b = a + endOffset;
            if (a > b)
                std::swap (a, b);
            lo = juce::jmax (lo, a);
            hi = juce::jmin (hi, b);
        }
        else if (ex < 0.0f || ex > dx)
        {
            continue;
        }
        if (lo <= hi)
            s.widen (k, lo, hi);
    }
   #endif
}

template <typename Spans>
void spanDisc (Spans& s, Point centre, float r)
{
    const int first = s.firstAt (centre.x - r), last = s.lastAt (centre.x + r);
   #if defined (__SSE2__)
    for (int k = first; k <= last; k += 4)
    {
        const auto ex = linesFrom (s, k, centre.x);
        const auto h = _mm_sqrt_ps (_mm_max_ps (_mm_setzero_ps(), _mm_sub_ps (_mm_set1_ps (r * r), _mm_mul_ps (ex, ex))));
        widen4 (s, k, _mm_sub_ps (_mm_set1_ps (centre.y), h), _mm_add_ps (_mm_set1_ps (centre.y), h), linesUpTo (k, last));
    }
   #else
    for (int k = first; k <= last; ++k)
    {
        const float ex = s.left + s.step * (float) k - centre.x;
        const float h = std::sqrt (juce::jmax (0.0f, r * r - ex * ex));
        s.widen (k, centre.y - h, centre.y + h);
    }
   #endif
}

// A convex polygon of at most four corners, in order: between its x extremes, each side's
// line bounds it from above or from below (an upright side only bounds x).
template <typename Spans>
void spanConvex (Spans& s, const Point* corners, int count)
{
    float minX = biggest, maxX = lowest;
    Point centre;
    for (int i = 0; i < count; ++i)
    {
        minX = juce::jmin (minX, corners[i].x);
        maxX = juce::jmax (maxX, corners[i].x);
        centre += corners[i] / (float) count;
    }
    if (! (std::isfinite (minX) && std::isfinite (maxX) && std::isfinite (centre.y)))
        return;
    const int first = s.firstAt (minX), last = s.lastAt (maxX);
    if (first > last)
        return;

    float startX[4], startY[4], slope[4];
    bool above[4];   // the side's line lies above the polygon
    int sides = 0, aboveCount = 0;
    for (int i = 0; i < count; ++i)
    {
        const auto a = corners[i], b = corners[(i + 1) % count];
        if (a.x == b.x)
            continue;
        startX[sides] = a.x;
        startY[sides] = a.y;
        slope[sides] = (b.y - a.y) / (b.x - a.x);
        above[sides] = startY[sides] + slope[sides] * (centre.x - a.x) <= centre.y;
        aboveCount += above[sides] ? 1 : 0;
        ++sides;
    }
    if (aboveCount == 0 || aboveCount == sides)
        return;   // no area
   #if defined (__SSE2__)
    for (int k = first; k <= last; k += 4)
    {
        const auto x = linesFrom (s, k, 0.0f);
        auto lo = _mm_set1_ps (lowest), hi = _mm_set1_ps (biggest);
        for (int i = 0; i < sides; ++i)
        {
            const auto y = _mm_add_ps (_mm_set1_ps (startY[i]), _mm_mul_ps (_mm_set1_ps (slope[i]), _mm_sub_ps (x, _mm_set1_ps (startX[i]))));
            if (above[i])
                lo = _mm_max_ps (lo, y);
            else
                hi = _mm_min_ps (hi, y);
        }
        widen4 (s, k, lo, hi, linesUpTo (k, last));
    }
   #else
    for (int k = first; k <= last; ++k)
    {
        const float x = s.left + s.step * (float) k;
        float lo = lowest, hi = biggest;
        for (int i = 0; i < sides; ++i)
        {
            const float y = startY[i] + slope[i] * (x - startX[i]);
            if (above[i])
                lo = juce::jmax (lo, y);
            else
                hi = juce::jmin (hi, y);
        }
        if (lo <= hi)
            s.widen (k, lo, hi);
    }
   #endif
}

// The mitered joint at v between a piece running along the unit vector (ax, ay) and the next
// along (bx, by), for a stroke of half width r: where the pieces' outer sides meet, cut off
// square (bevelled) when that point lies 3 thicknesses or more beyond them (JUCE's miter
// limit). The inner side is covered by the pieces themselves.
template <typename Spans>
void spanMiter (Spans& s, Point v, float ax, float ay, float bx, float by, float r, float thickness)
{
    const float cross = ax * by - ay * bx;
    if (cross == 0.0f || ! std::isfinite (cross))
        return;   // straight on (or no number)

    // The outer side: left of the pieces (y down) when they turn right.
    const float side = cross > 0.0f ? r : -r;
    const Point outA (v.x + side * ay, v.y - side * ax), outB (v.x + side * by, v.y - side * bx);
    // The miter's point lies r * tan (turn / 2) beyond the first piece's outer end.
    const float turn = 1.0f + ax * bx + ay * by;
    const float beyond = turn > 0.0f ? r * std::abs (cross) / turn : biggest;
    if (beyond < 3.0f * thickness)
    {
        const Point corners[] = { v, outA, { outA.x + ax * beyond, outA.y + ay * beyond }, outB };
        spanConvex (s, corners, 4);
    }
    else
    {
        const Point corners[] = { v, outA, outB };
        spanConvex (s, corners, 3);
    }
}

// The joint at v between the pieces from p and to q: a disc when round, else mitered.
template <typename Spans>
void spanJoint (Spans& s, Point p, Point v, Point q, float r, float thickness, bool round)
{
    if (round)
    {
        spanDisc (s, v, r);
        return;
    }
    const float la = p.getDistanceFrom (v), lb = v.getDistanceFrom (q);
    if (la > 0.0f && lb > 0.0f)   // (a piece of no length makes no joint)
        spanMiter (s, v, (v.x - p.x) / la, (v.y - p.y) / la, (q.x - v.x) / lb, (q.y - v.y) / lb, r, thickness);
}
} // namespace

void RigVisual::Spans::reset (float newLeft, float newStep, int count)
{
    left = newLeft;
    step = newStep;
    perStep = 1.0f / newStep;
    from = 0;
    to = count;
    // Three lines more, which no shape reaches: shapes are measured four lines at a time.
    low.assign ((size_t) count + 3, biggest);
    high.assign ((size_t) count + 3, lowest);
}

bool RigVisual::Spans::empty (int k) const
{
    return ! (low[(size_t) k] <= high[(size_t) k]);
}

void RigVisual::Spans::widen (int k, float lo, float hi)
{
    low[(size_t) k] = juce::jmin (low[(size_t) k], lo);
    high[(size_t) k] = juce::jmax (high[(size_t) k], hi);
}

// The first and the last line measured at or after x, and at or before x (a position that is
// no number gives none).
int RigVisual::Spans::firstAt (float x) const
{
    const float k = std::ceil ((x - left) * perStep);
    return k > (float) from ? (k < (float) to ? (int) k : to) : from;
}

int RigVisual::Spans::lastAt (float x) const
{
    const float k = std::floor ((x - left) * perStep);
    return k < (float) (to - 1) ? (k > (float) (from - 1) ? (int) k : from - 1) : to - 1;
}

// The outline's two edges at each column: the upper edge and the lower, jittered per column
// when the style's outline is ragged.
void RigVisual::measureOutline (float jitter)
{
    const auto n = top.size();
    upperY.resize (n);
    lowerY.resize (n);
    for (size_t i = 0; i < n; ++i)
    {
        upperY[i] = centreY - (top[i] + wobble (i, 1, jitter)) * halfHeight;
        lowerY[i] = centreY + (bottom[i] + wobble (i, 2, jitter)) * halfHeight;
    }
}

// The body's span between its straight-joined edges. Where the edges cross (a quiet band
// with a ragged outline) the body lies between them the other way round.
void RigVisual::measureBody (Spans& spans) const
{
    const int n = (int) upperY.size();
    if (n < 2)
        return;
    const float x0 = columnX (0);
    for (int k = spans.from; k < spans.to; ++k)
    {
        const float position = (spans.left + spans.step * (float) k - x0) / columnSpacing;
        if (! (position >= 0.0f && position <= (float) (n - 1)))
            continue;
        const int i = juce::jmin ((int) position, n - 2);
        const float f = position - (float) i;
        const float up = upperY[(size_t) i] + f * (upperY[(size_t) i + 1] - upperY[(size_t) i]);
        const float down = lowerY[(size_t) i] + f * (lowerY[(size_t) i + 1] - lowerY[(size_t) i]);
        const float lo = juce::jmin (up, down), hi = juce::jmax (up, down);
        if (lo < hi)
        {
            spans.low[(size_t) k] = lo;
            spans.high[(size_t) k] = hi;
        }
    }
}

// An open polyline through the columns' points (x_i, ys[i]), widened by r, with butt ends: its
// pieces and the joints between them, on the lines from x = fromX on. The vertices step to
// the right, so the stroke meets each vertical line in one span.
void RigVisual::spanPolyline (Spans& spans, const std::vector<float>& ys, float r, float thickness, bool round, float fromX) const
{
    const int n = (int) ys.size();
    if (n < 2)
        return;
    // Nothing left of this column reaches fromX: a miter reaches 3 thicknesses beyond the side.
    const float reach = r + 3.0f * thickness + columnSpacing;
    const float x0 = columnX (0);
    const int first = juce::jlimit (0, n - 1, (int) std::floor (juce::jmax (-1.0f, (fromX - reach - x0) / columnSpacing)));
    float ax = 0.0f, ay = 0.0f;   // the piece before, as a unit vector
    for (int i = first; i + 1 < n; ++i)
    {
        const Point here (columnX (i), ys[(size_t) i]), next (columnX (i + 1), ys[(size_t) i + 1]);
        const float dx = next.x - here.x, dy = next.y - here.y, length = std::sqrt (dx * dx + dy * dy);
        if (i > 0)   // (a butt end at the first vertex)
        {
            if (round)
            {
                spanDisc (spans, here, r);
            }
            else
            {
                if (i == first)
                {
                    const float px = columnX (i - 1), py = ys[(size_t) i - 1];
                    const float before = here.getDistanceFrom ({ px, py });
                    ax = (here.x - px) / before;
                    ay = (here.y - py) / before;
                }
                spanMiter (spans, here, ax, ay, dx / length, dy / length, r, thickness);
            }
        }
        spanPiece (spans, here.x, here.y, dx, dy, length, r);
        ax = dx / length;
        ay = dy / length;
    }

    // Every line between the first and the last vertex crosses the stroke, but rounding at a
    // piece's very end could leave one empty: it takes its neighbour's span.
    const float firstX = columnX (0), lastX = columnX (n - 1);
    for (int k = spans.from; k < spans.to; ++k)
    {
        const float x = spans.left + spans.step * (float) k;
        if (spans.empty (k) && x >= firstX && x <= lastX && spans.to - spans.from > 1)
        {
            const auto neighbour = (size_t) (k > spans.from ? k - 1 : k + 1);
            spans.low[(size_t) k] = spans.low[neighbour];
            spans.high[(size_t) k] = spans.high[neighbour];
        }
    }
}

// A stroke's spans from x = fromX on: one edge into strokeSpans[0]; the closed outline as its
// upper run (the upper edge with the upper halves of the two ends) into strokeSpans[0] and its
// lower run into strokeSpans[1], one span where the two meet, so that no pixel is covered
// twice.
void RigVisual::measureStroke (const LayerStroke& stroke, float fromX)
{
    for (auto& spans : strokeSpans)
    {
        spans.reset (spans.left, spans.step, spans.to);
        spans.from = spans.firstAt (fromX);
    }
    const float r = 0.5f * stroke.thickness, t = stroke.thickness;
    auto& up = strokeSpans[0];
    auto& down = strokeSpans[1];
    if (stroke.outline != Outline::body)
    {
        spanPolyline (up, stroke.outline == Outline::upperEdge ? upperY : lowerY, r, t, stroke.round, fromX);
        return;
    }

    spanPolyline (up, upperY, r, t, stroke.round, fromX);
    spanPolyline (down, lowerY, r, t, stroke.round, fromX);
    const int n = (int) upperY.size();
    if (n < 2)
        return;
    // The ends: an upright piece from the upper edge's end to the lower's, with its two joints.
    for (const int i : { n - 1, 0 })
    {
        const int inside = i == 0 ? 1 : n - 2;
        const float x = columnX (i);
        const Point u (x, upperY[(size_t) i]), l (x, lowerY[(size_t) i]);
        const Point uInside (columnX (inside), upperY[(size_t) inside]), lInside (columnX (inside), lowerY[(size_t) inside]);
        if ((u.y - l.y) * (u.y - l.y) > 1.0e-4f)
        {
            const float middle = 0.5f * (u.y + l.y);
            for (int k = up.firstAt (x - r), last = up.lastAt (x + r); k <= last; ++k)
            {
                up.widen (k, juce::jmin (u.y, middle), juce::jmax (u.y, middle));
                down.widen (k, juce::jmin (l.y, middle), juce::jmax (l.y, middle));
            }
            spanJoint (up, uInside, u, l, r, t, stroke.round);
            spanJoint (down, u, l, lInside, r, t, stroke.round);
        }
        else
        {
            spanJoint (up, uInside, u, lInside, r, t, stroke.round);   // a piece of no length is left out: the edges meet
        }
    }
    for (int k = up.from; k < up.to; ++k)
        if (! up.empty (k) && ! down.empty (k) && down.low[(size_t) k] <= up.high[(size_t) k]
            && up.low[(size_t) k] <= down.high[(size_t) k])
        {
            up.widen (k, down.low[(size_t) k], down.high[(size_t) k]);
            down.low[(size_t) k] = biggest;
            down.high[(size_t) k] = lowest;
        }
}

// The band is drawn into a layer of device pixels of its own (two samples across each pixel
// column, each covering the rows its span overlaps) and the rows it touched are copied over
// the panel, placed on the nearest device pixel.
void RigVisual::drawLayer (juce::Graphics& g, const LayerBody& body, std::initializer_list<LayerStroke> strokes,
                           const LayerDisc* flash)
{
    if (top.size() < 2 || getWidth() <= 0 || getHeight() <= 0)
        return;
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! (s > 0.0f) || ! std::isfinite (s))
        return;

    const int w = (int) std::ceil ((float) getWidth() * s), h = (int) std::ceil ((float) getHeight() * s);
    if (! bandLayer.isValid() || bandLayer.getWidth() != w || bandLayer.getHeight() != h)
    {
        bandLayer = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        for (auto& rows : layerRows)
            rows.assign ((size_t) w, {});
    }

    shareScratch.resize ((size_t) h + 4);
    alphaScratch.resize ((size_t) juce::jmax (w, h) + 4);

    constexpr int samplesPerPixel = 2;
    const int count = samplesPerPixel * w;
    const float left = 0.5f / (samplesPerPixel * s), step = 1.0f / (samplesPerPixel * s);
    bodySpansMeasured.reset (left, step, count);
    for (auto& spans : strokeSpans)
        spans.reset (left, step, count);
    measureOutline (body.jitter);

    std::optional<juce::Image::BitmapData> pixels;
    auto pixel = [&pixels] (int x, int y) { return reinterpret_cast<juce::PixelARGB*> (pixels->getPixelPointer (x, y)); };

    // A stroke's spans over one pixel column: the rows it covers partly are blended here, one
    // by one; the span of rows it covers fully is returned, for fillFullRows.
    auto coverPartly = [&] (const Spans& spans, juce::PixelARGB colour, std::vector<juce::Range<int>>& edgeRows, int x) -> juce::Range<int>
    {
        if (colour.getAlpha() == 0)
            return {};
        float lo[samplesPerPixel], hi[samplesPerPixel];
        float upper = biggest, lower = lowest;
        float innerTop = lowest, innerBottom = biggest;
        for (int j = 0; j < samplesPerPixel; ++j)
        {
            lo[j] = spans.low[(size_t) (samplesPerPixel * x + j)] * s;
            hi[j] = spans.high[(size_t) (samplesPerPixel * x + j)] * s;
            if (! (lo[j] <= hi[j]) || ! std::isfinite (lo[j] - hi[j]))
            {
                lo[j] = hi[j] = 0.0f;   // this sample misses the stroke (or is no number)
                innerTop = biggest;
                continue;
            }
            upper = juce::jmin (upper, lo[j]);
            lower = juce::jmax (lower, hi[j]);
            innerTop = juce::jmax (innerTop, lo[j]);
            innerBottom = juce::jmin (innerBottom, hi[j]);
        }
        if (upper > lower)
            return {};

        // Rows inside every sample's span are covered fully; the others partly.
        const int y0 = juce::jmax (0, (int) std::floor (upper)), y1 = juce::jmin (h, (int) std::ceil (lower));
        if (y0 >= y1)
            return {};
        // (A sample that misses leaves no row covered fully: innerTop is then the largest float.)
        const int fullFrom = juce::jlimit (y0, y1, (int) std::ceil (juce::jlimit (-1.0f, (float) h + 1.0f, innerTop)));
        const int fullTo = juce::jlimit (fullFrom, y1, (int) std::floor (juce::jlimit (-1.0f, (float) h + 1.0f, innerBottom)));
        static_assert (samplesPerPixel == 2, "blendShares takes two samples");
        auto* column = pixels->getPixelPointer (x, 0);
        const auto stride = (size_t) pixels->lineStride;
        blendShares (column, stride, y0, fullFrom, lo, hi, colour);
        blendShares (column, stride, fullTo, y1, lo, hi, colour);

        auto& rows = edgeRows[(size_t) x];
        rows = rows.isEmpty() ? juce::Range<int> (y0, y1) : rows.getUnionWith ({ y0, y1 });
        return { fullFrom, fullTo };
    };

    // A stroke's fully covered rows over the last few pixel columns (fewer than a group of four):
    // each column's colour blended over its span of rows.
    constexpr int groupWidth = 4;
    auto fillFullRows = [&] (const juce::PixelARGB* colours, int x0, const juce::Range<int>* spans, int width)
    {
        for (int c = 0; c < width; ++c)
            for (int y = spans[c].getStart(); y < spans[c].getEnd(); ++y)
                pixel (x0 + c, y)->blend (colours[c]);
    };

   #if defined (__SSE2__)
    // Four whole pixel columns of a stroke at once, row by row over the rows any of them touches:
    // each pixel weighted by the share of its row that its column's two samples cover (rows
    // inside both samples' spans opaque, rows outside them untouched), as coverPartly and
    // fillFullRows draw them, but along the image's rows.
    auto coverFour = [&] (const Spans& spans, const juce::PixelARGB* colours, std::vector<juce::Range<int>>& edgeRows, int x0)
    {
        alignas (16) float lo[samplesPerPixel][groupWidth], hi[samplesPerPixel][groupWidth];
        juce::Range<int> rows, touched[groupWidth];
        int touchedRows = 0;
        for (int c = 0; c < groupWidth; ++c)
        {
            float upper = biggest, lower = lowest;
            for (int j = 0; j < samplesPerPixel; ++j)
            {
                float& a = lo[j][c];
                float& b = hi[j][c];
                a = spans.low[(size_t) (samplesPerPixel * (x0 + c) + j)] * s;
                b = spans.high[(size_t) (samplesPerPixel * (x0 + c) + j)] * s;
                if (! (a <= b) || ! std::isfinite (a - b) || colours[c].getAlpha() == 0)
                {
                    a = b = 0.0f;   // this sample misses the stroke (or is no number, or shows nothing)
                    continue;
                }
                upper = juce::jmin (upper, a);
                lower = juce::jmax (lower, b);
            }
            if (upper > lower)
                continue;
            const int y0 = juce::jmax (0, (int) std::floor (upper)), y1 = juce::jmin (h, (int) std::ceil (lower));
            if (y0 >= y1)
                continue;
            touched[c] = { y0, y1 };
            touchedRows += y1 - y0;
            rows = rows.isEmpty() ? touched[c] : rows.getUnionWith (touched[c]);
        }
        if (rows.isEmpty())
            return true;
        // Across a steep stroke the columns' rows lie far apart: most of each row would be
        // passed over. Those columns are drawn one by one.
        if (2 * rows.getLength() * groupWidth > 5 * touchedRows)
            return false;
        for (int c = 0; c < groupWidth; ++c)
            if (! touched[c].isEmpty())
            {
                auto& r = edgeRows[(size_t) (x0 + c)];
                r = r.isEmpty() ? touched[c] : r.getUnionWith (touched[c]);
            }
        static_assert (samplesPerPixel == 2 && groupWidth == 4, "two samples, four columns");
        const auto lo0 = _mm_load_ps (lo[0]), hi0 = _mm_load_ps (hi[0]), lo1 = _mm_load_ps (lo[1]), hi1 = _mm_load_ps (hi[1]);
        const auto source = _mm_setr_epi32 ((int) colours[0].getNativeARGB(), (int) colours[1].getNativeARGB(),
                                            (int) colours[2].getNativeARGB(), (int) colours[3].getNativeARGB());
        const auto sourceLow = _mm_unpacklo_epi8 (source, _mm_setzero_si128()), sourceHigh = _mm_unpackhi_epi8 (source, _mm_setzero_si128());
        for (int y = rows.getStart(); y < rows.getEnd(); ++y)
        {
            const auto alphas = twoSampleAlphas (lo0, hi0, lo1, hi1, _mm_set1_ps ((float) y));
            auto* p = reinterpret_cast<__m128i*> (pixels->getLinePointer (y) + (size_t) x0 * sizeof (juce::PixelARGB));
            _mm_storeu_si128 (p, layerBlend::blendWeighted (_mm_loadu_si128 (p), alphas, sourceLow, sourceHigh));
        }
        return true;
    };
   #endif

    // One stroke run over the layer columns from fromColumn on, in one colour or, with
    // `ramp`, in each column's own colour from columnColours.
    auto cover = [&] (const Spans& spans, juce::PixelARGB colour, bool ramp, std::vector<juce::Range<int>>& edgeRows, int fromColumn)
    {
        for (int x0 = fromColumn; x0 < w; x0 += groupWidth)
        {
            const int width = juce::jmin (groupWidth, w - x0);
            juce::Range<int> spansNow[groupWidth];
            juce::PixelARGB colours[groupWidth];
            for (int c = 0; c < width; ++c)
                colours[c] = ramp ? columnColours[(size_t) (x0 + c)] : colour;
           #if defined (__SSE2__)
            if (width == groupWidth && coverFour (spans, colours, edgeRows, x0))
                continue;
           #endif
            for (int c = 0; c < width; ++c)
                spansNow[c] = coverPartly (spans, colours[c], edgeRows, x0 + c);
            fillFullRows (colours, x0, spansNow, width);
        }
    };

    {
        pixels.emplace (bandLayer, juce::Image::BitmapData::readWrite);

        // The gradient's colour at each row's centre, from top at centreY - halfHeight to
        // bottom at centreY + halfHeight.
        rowColours.resize ((size_t) h);
        const auto topPixel = body.topColour.getPixelARGB(), bottomPixel = body.bottomColour.getPixelARGB();
        const float span = juce::jmax (2.0f * halfHeight, 1.0e-3f);
        for (int y = 0; y < h; ++y)
        {
            const float t = juce::jlimit (0.0f, 1.0f, (((float) y + 0.5f) / s - (centreY - halfHeight)) / span);
            auto p = topPixel;
            p.tween (bottomPixel, (juce::uint32) juce::roundToInt (t * 256.0f));
            rowColours[(size_t) y] = p;
        }
        measureBody (bodySpansMeasured);

        // The body's span over each pixel column: rows from y0 to y1 are touched, rows from
        // fullFrom to fullTo covered fully (one colour per row); and each sample's span, past the
        // width's end to a whole number of tiles (of tileWidth columns, below) none.
        constexpr int tileWidth = 16;
        const int tiles = (w + tileWidth - 1) / tileWidth;
        bodySpans.resize ((size_t) w);
        for (auto& samples : bodySamples)
            samples.assign ((size_t) (tiles * tileWidth), 0.0f);
        for (int x = 0; x < w; ++x)
        {
            auto& column = bodySpans[(size_t) x];
            column = {};
            float upper = biggest, lower = lowest;
            float innerTop = lowest, innerBottom = biggest;
            for (int j = 0; j < samplesPerPixel; ++j)
            {
                const float lo = bodySpansMeasured.low[(size_t) (samplesPerPixel * x + j)] * s;
                const float hi = bodySpansMeasured.high[(size_t) (samplesPerPixel * x + j)] * s;
                bodySamples[2 * j][(size_t) x] = bodySamples[2 * j + 1][(size_t) x] = 0.0f;
                if (! (lo <= hi) || ! std::isfinite (lo - hi))
                {
                    innerTop = biggest;
                    continue;
                }
                bodySamples[2 * j][(size_t) x] = lo;
                bodySamples[2 * j + 1][(size_t) x] = hi;
                upper = juce::jmin (upper, lo);
                lower = juce::jmax (lower, hi);
                innerTop = juce::jmax (innerTop, lo);
                innerBottom = juce::jmin (innerBottom, hi);
            }
            if (upper > lower)
                continue;
            // (A sample that misses leaves no row covered fully: innerTop is then the largest float.)
            auto row = [h] (float y) { return (int) juce::jlimit (0.0f, (float) h, y); };
            column.y0 = row (std::floor (upper));
            column.y1 = juce::jmax (column.y0, row (std::ceil (lower)));
            column.fullFrom = juce::jlimit (column.y0, column.y1, row (std::ceil (innerTop)));
            column.fullTo = juce::jlimit (column.fullFrom, column.y1, row (std::floor (innerBottom)));
        }

        // One pass, row by row, writes the body's fully covered pixels (its row's colour) and
        // clears every other pixel that the last frame or the body's edges touch, over tiles a
        // few pixel columns wide: each tile over the rows its own columns need; the partly
        // covered pixels are written after it. Row by row the stores run along the image's memory (a pass down each pixel
        // column would touch a new row of the image at every pixel, and clearing and filling
        // apart would cover the body twice).
        tileRows.resize ((size_t) tiles);
        fullRows[0].resize ((size_t) (tiles * tileWidth));
        fullRows[1].resize ((size_t) (tiles * tileWidth));
        juce::Range<int> allRows;
        for (int tile = 0; tile < tiles; ++tile)
        {
            juce::Range<int> rows;
            auto include = [&rows] (juce::Range<int> r)
            {
                if (! r.isEmpty())
                    rows = rows.isEmpty() ? r : rows.getUnionWith (r);
            };
            for (int x = tile * tileWidth; x < (tile + 1) * tileWidth; ++x)
            {
                // Past the width's end a tile's columns cover nothing (and are not written).
                if (x >= w)
                {
                    fullRows[0][(size_t) x] = fullRows[1][(size_t) x] = 0;
                    continue;
                }
                const auto& column = bodySpans[(size_t) x];
                include (layerRows[0][(size_t) x]);
                include (layerRows[1][(size_t) x]);
                include ({ column.y0, column.y1 });
                layerRows[0][(size_t) x] = { column.y0, column.y1 };
                layerRows[1][(size_t) x] = {};
                fullRows[0][(size_t) x] = column.fullFrom;
                fullRows[1][(size_t) x] = column.fullTo;
            }
            tileRows[(size_t) tile] = rows;
            if (! rows.isEmpty())
                allRows = allRows.isEmpty() ? rows : allRows.getUnionWith (rows);
        }
        for (int y = allRows.getStart(); y < allRows.getEnd(); ++y)
        {
            const std::uint32_t colour = rowColours[(size_t) y].getNativeARGB();
            auto* line = reinterpret_cast<std::uint32_t*> (pixels->getLinePointer (y));
            for (int tile = 0; tile < tiles; ++tile)
            {
                if (! tileRows[(size_t) tile].contains (y))
                    continue;
                const int x0 = tile * tileWidth, width = juce::jmin (tileWidth, w - x0);
                alignas (16) std::uint32_t values[tileWidth];
                // A whole tile is written in place; the last, narrower one through `values`.
                auto* out = width == tileWidth ? line + x0 : values;
                const auto* from = fullRows[0].data() + x0;
                const auto* to = fullRows[1].data() + x0;
               #if defined (__SSE2__)
                const auto row = _mm_set1_epi32 (y), one = _mm_set1_epi32 (1), fill = _mm_set1_epi32 ((int) colour);
                for (int c = 0; c < tileWidth; c += 4)
                {
                    const auto start = _mm_sub_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (from + c)), one);
                    const auto end = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (to + c));
                    const auto inside = _mm_and_si128 (_mm_cmpgt_epi32 (row, start), _mm_cmpgt_epi32 (end, row));
                    _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + c), _mm_and_si128 (inside, fill));
                }
               #else
                for (int c = 0; c < tileWidth; ++c)
                    out[c] = (y >= from[c]) & (y < to[c]) ? colour : 0u;
               #endif
                if (width < tileWidth)
                    std::memcpy (line + x0, values, sizeof (std::uint32_t) * (size_t) width);
            }
        }

        // The body's partly covered rows, over pixels the pass above cleared.
        for (int x = 0; x < w; ++x)
        {
            const auto& column = bodySpans[(size_t) x];
            auto edge = [&] (int y)
            {
                const int alpha = (int) (bodyCoverage (x, y, s) * 255.0f + 0.5f);
                if (alpha <= 0)
                    return;
                auto p = rowColours[(size_t) y];
                p.multiplyAlpha (juce::jmin (alpha, 255));
                *pixel (x, y) = p;
            };
            for (int y = column.y0; y < column.fullFrom; ++y)
                edge (y);
            for (int y = column.fullTo; y < column.y1; ++y)
                edge (y);
        }

        // The details lie inside the body, on rows it already touches.
        if (body.details != nullptr)
            (this->*(body.details)) (*pixels, s, body.a);

        for (const auto& stroke : strokes)
        {
            if (stroke.colour.isTransparent())
                continue;
            const auto colour = stroke.colour.getPixelARGB();
            const bool ramp = stroke.rampFrom < stroke.rampTo;
            int fromColumn = 0;
            if (ramp)
            {
                // A horizontal gradient as JUCE draws one: a table of steps along it, looked up
                // at each pixel's left side; transparent before its start.
                const float x1 = stroke.rampFrom * s, x2 = stroke.rampTo * s;
                const int steps = juce::jlimit (2, 256, (int) (3.0f * (x2 - x1)));
                columnColours.resize ((size_t) w);
                for (int x = 0; x < w; ++x)
                {
                    const int index = juce::jlimit (0, steps - 1, (int) std::floor (((float) x - x1) * (float) (steps - 1) / (x2 - x1)));
                    juce::PixelARGB p (0, 0, 0, 0);
                    p.tween (colour, index < steps - 1 ? (juce::uint32) ((index << 8) / (steps - 1)) : 256u);
                    columnColours[(size_t) x] = p;
                    if (p.getAlpha() == 0)
                        fromColumn = x + 1;
                }
                if (fromColumn >= w)
                    continue;
            }
            measureStroke (stroke, (float) fromColumn / s);
            cover (strokeSpans[0], colour, ramp, layerRows[stroke.outline == Outline::lowerEdge ? 1 : 0], fromColumn);
            if (stroke.outline == Outline::body)
                cover (strokeSpans[1], colour, ramp, layerRows[1], fromColumn);
        }

        if (flash != nullptr && ! flash->colour.isTransparent())
            blendDisc (*pixels, flash->centre * s, flash->radius * s, 0.0f, flash->colour.getPixelARGB(), s, false);

        // The particles go over the band of the style drawn last, and melt into the panel with it.
        if (particlesToLayer)
        {
            blendParticles (*pixels, s);
            particlesToLayer = false;
        }

        // The oldest columns melt into the panel: the same pixels as the panel's colour painted
        // over them with an alpha falling from 1 to 0 across the fade.
        for (int x = 0, end = juce::jmin (w, (int) std::ceil ((float) leftFadeWidth * s)); x < end; ++x)
        {
            const float kept = ((float) x + 0.5f) / (s * (float) leftFadeWidth);
            if (kept >= 1.0f)
                break;
            const auto alpha = (juce::uint8) juce::roundToInt (255.0f * kept);
            const auto upper = layerRows[0][(size_t) x], lower = layerRows[1][(size_t) x];
            auto fadeRows = [&] (juce::Range<int> r)
            {
                for (int y = r.getStart(); y < r.getEnd(); ++y)
                    pixel (x, y)->multiplyAlpha (alpha);
            };
            if (! upper.isEmpty() && ! lower.isEmpty() && upper.getStart() <= lower.getEnd() && lower.getStart() <= upper.getEnd())
            {
                fadeRows (upper.getUnionWith (lower));
            }
            else
            {
                fadeRows (upper);
                fadeRows (lower);
            }
        }
        pixels.reset();
    }

    // Each edge's rows are copied over the band in narrow boxes, so that little besides the
    // strokes themselves is copied: a box grows column by column while the strokes fill most of
    // it, and stops once more than about half of it would be clear (a steep edge sweeps through
    // many rows in few columns). Where the two edges' rows meet in a box (a quiet band) they are
    // copied as one: a pixel copied twice would be blended twice.
    constexpr int narrowest = 4, widest = 64;   // device pixels
    juce::Graphics::ScopedSaveState state (g);
    g.setColour (juce::Colours::black);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    auto copy = [&] (int x0, int width, juce::Range<int> rows)
    {
        const juce::Rectangle<int> area (x0, rows.getStart(), width, rows.getLength());
        g.drawImageTransformed (bandLayer.getClippedImage (area),
                                juce::AffineTransform::translation ((float) area.getX(), (float) area.getY()).scaled (1.0f / s));
    };
    auto meet = [] (juce::Range<int> a, juce::Range<int> b)
    {
        return ! a.isEmpty() && ! b.isEmpty() && a.getStart() <= b.getEnd() && b.getStart() <= a.getEnd();
    };
    auto unite = [] (juce::Range<int> a, juce::Range<int> b) { return a.isEmpty() ? b : b.isEmpty() ? a : a.getUnionWith (b); };
    // The pixels a box of that width over those rows copies.
    auto boxArea = [&meet, &unite] (const juce::Range<int> (&rows)[2], int width)
    {
        const int height = meet (rows[0], rows[1]) ? unite (rows[0], rows[1]).getLength() : rows[0].getLength() + rows[1].getLength();
        return (double) height * width;
    };
    auto emit = [&] (int x0, int width, const juce::Range<int> (&rows)[2])
    {
        if (meet (rows[0], rows[1]))
            copy (x0, width, unite (rows[0], rows[1]));
        else
            for (const auto& r : rows)
                if (! r.isEmpty())
                    copy (x0, width, r);
    };

    int x0 = 0, width = 0;
    juce::Range<int> rows[2];
    double drawn = 0.0;   // the rows the box's columns themselves touch
    for (int x = 0; x < w; ++x)
    {
        const juce::Range<int> column[2] = { layerRows[0][(size_t) x], layerRows[1][(size_t) x] };
        const double columnRows = (double) (column[0].getLength() + column[1].getLength());
        if (width > 0)
        {
            const juce::Range<int> grown[2] = { unite (rows[0], column[0]), unite (rows[1], column[1]) };
            if (width >= widest || (width >= narrowest && 2.0 * (drawn + columnRows) < boxArea (grown, width + 1)))
            {
                emit (x0, width, rows);
                width = 0;
            }
        }
        if (width == 0)
        {
            x0 = x;
            rows[0] = column[0];
            rows[1] = column[1];
            drawn = 0.0;
        }
        else
        {
            rows[0] = unite (rows[0], column[0]);
            rows[1] = unite (rows[1], column[1]);
        }
        drawn += columnRows;
        ++width;
    }
    if (width > 0)
        emit (x0, width, rows);
}

// The share of a layer pixel the body covers, from the two samples across its column (at the
// layer's scale s).
float RigVisual::bodyCoverage (int x, int y, float s) const
{
    const auto& span = bodySpans[(size_t) x];
    if (y < span.y0 || y >= span.y1)
        return 0.0f;
    if (y >= span.fullFrom && y < span.fullTo)
        return 1.0f;
    constexpr int samples = 2;
    float cover = 0.0f;
    for (int j = 0; j < samples; ++j)
    {
        const float a = bodySpansMeasured.low[(size_t) (samples * x + j)] * s;
        const float b = bodySpansMeasured.high[(size_t) (samples * x + j)] * s;
        if (a <= b && std::isfinite (a - b))
            cover += overlap (a, b, y);
    }
    return cover / (float) samples;
}

// A shape blended into the layer in one colour, its share of each pixel measured on four
// vertical lines across each layer column from xFrom to xTo: spanAt (x, lo, hi, holeLo, holeHi)
// gives its span on the line at x and the span of a hole in it (no hole: holeLo > holeHi).
// Inside the body the share is weighted by the body's cover; otherwise the rows it touches
// are added to those the upper edge touched.
template <typename SpanAt>
void RigVisual::blendShape (juce::Image::BitmapData& pixels, float xFrom, float xTo, SpanAt&& spanAt, juce::PixelARGB colour,
                            float s, bool inBody)
{
    constexpr int samples = 4;   // (the four lanes of an SSE register)
    if (! (std::isfinite (xFrom) && std::isfinite (xTo)) || colour.getAlpha() == 0)
        return;
    const int w = pixels.width, h = pixels.height;
    const int columnFrom = (int) juce::jlimit (0.0f, (float) w, std::floor (xFrom));
    const int columnTo = (int) juce::jlimit (0.0f, (float) w, std::ceil (xTo));
    for (int x = columnFrom; x < columnTo; ++x)
    {
        float lo[samples], hi[samples], holeLo[samples], holeHi[samples];
        float upper = biggest, lower = lowest;
        for (int j = 0; j < samples; ++j)
        {
            spanAt ((float) x + ((float) j + 0.5f) / samples, lo[j], hi[j], holeLo[j], holeHi[j]);
            if (! (lo[j] <= hi[j] && std::isfinite (hi[j] - lo[j])))
            {
                lo[j] = hi[j] = 0.0f;
                holeLo[j] = biggest;
                continue;
            }
            upper = juce::jmin (upper, lo[j]);
            lower = juce::jmax (lower, hi[j]);
        }
        if (upper > lower)
            continue;
        int yFrom = (int) juce::jlimit (0.0f, (float) h, std::floor (upper));
        int yTo = (int) juce::jlimit (0.0f, (float) h, std::ceil (lower));
        if (inBody)
        {
            yFrom = juce::jmax (yFrom, bodySpans[(size_t) x].y0);
            yTo = juce::jmin (yTo, bodySpans[(size_t) x].y1);
        }
        if (yFrom >= yTo)
            continue;
        rowShares<samples> (yFrom, yTo, lo, hi, holeLo, holeHi, shareScratch.data());
        if (inBody)
        {
            // Weighted by the body's cover where it covers the row partly.
            const auto& body = bodySpans[(size_t) x];
            for (int y = yFrom; y < yTo; ++y)
                if (y < body.fullFrom || y >= body.fullTo)
                    shareScratch[(size_t) (y - yFrom)] *= bodyCoverage (x, y, s);
        }
        sharesToAlphas<samples> (shareScratch.data(), yTo - yFrom, alphaScratch.data());
        layerBlend::blendAlong (pixels.getPixelPointer (x, 0), (size_t) pixels.lineStride, yFrom, yTo, alphaScratch.data(), colour);
        if (! inBody)
        {
            auto& rows = layerRows[0][(size_t) x];
            rows = rows.isEmpty() ? juce::Range<int> (yFrom, yTo) : rows.getUnionWith ({ yFrom, yTo });
        }
    }
}

// A disc of radius `outer` about a centre, less the disc of radius `inner` about it (a ring;
// a full disc when inner is 0), in layer pixels.
void RigVisual::blendDisc (juce::Image::BitmapData& pixels, Point centre, float outer, float inner, juce::PixelARGB colour,
                           float s, bool inBody)
{
    if (! (outer > 0.0f))
        return;
    blendShape (pixels, centre.x - outer, centre.x + outer,
                [=] (float x, float& lo, float& hi, float& holeLo, float& holeHi)
                {
                    const float d = x - centre.x;
                    const float half = std::sqrt (juce::jmax (0.0f, outer * outer - d * d));
                    const float holeHalf = inner > 0.0f ? std::sqrt (juce::jmax (0.0f, inner * inner - d * d)) : -1.0f;
                    lo = centre.y - half;
                    hi = centre.y + half;
                    holeLo = centre.y - holeHalf;
                    holeHi = centre.y + holeHalf;
                },
                colour, s, inBody);
}

// The particles over the band, in layer pixels: a spark is a streak of its size's thickness
// from its place back along its last 20 ms, with butt ends; an ember a soft disc with a bright
// core.
void RigVisual::blendParticles (juce::Image::BitmapData& pixels, float s)
{
    for (const auto& p : particles)
    {
        const float remaining = 1.0f - p.age / p.life;
        if (p.kind == 0)
        {
            const Point from (p.x * s, p.y * s), to ((p.x - 0.02f * p.vx) * s, (p.y - 0.02f * p.vy) * s);
            const float length = from.getDistanceFrom (to);
            if (! (length > 0.0f))
                continue;
            const float half = 0.5f * p.size * s;
            const float nx = (to.y - from.y) / length * half, ny = (from.x - to.x) / length * half;
            const Point corners[] = { { from.x + nx, from.y + ny }, { from.x - nx, from.y - ny }, { to.x - nx, to.y - ny }, { to.x + nx, to.y + ny } };
            float minX = biggest, maxX = lowest;
            for (const auto& c : corners)
            {
                minX = juce::jmin (minX, c.x);
                maxX = juce::jmax (maxX, c.x);
            }
            blendShape (pixels, minX, maxX,
                        [&corners] (float x, float& lo, float& hi, float& holeLo, float& holeHi)
                        {
                            lo = biggest;
                            hi = lowest;
                            holeLo = biggest;
                            holeHi = lowest;
                            for (int i = 0; i < 4; ++i)
                            {
                                const auto a = corners[i], b = corners[(i + 1) % 4];
                                if ((x < a.x && x < b.x) || (x > a.x && x > b.x) || a.x == b.x)
                                    continue;
                                const float y = a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
                                lo = juce::jmin (lo, y);
                                hi = juce::jmax (hi, y);
                            }
                        },
                        juce::Colour (0xfffff4c8).withAlpha (juce::jlimit (0.0f, 1.0f, brightness * remaining)).getPixelARGB(), s, false);
        }
        else
        {
            blendDisc (pixels, { p.x * s, p.y * s }, 2.0f * p.size * s, 0.0f,
                       juce::Colour (0xffff6a3a).withAlpha (juce::jlimit (0.0f, 1.0f, 0.25f * remaining * brightness)).getPixelARGB(), s, false);
            blendDisc (pixels, { p.x * s, p.y * s }, 0.5f * p.size * s, 0.0f,
                       juce::Colour (0xffffb27a).withAlpha (juce::jlimit (0.0f, 1.0f, 0.9f * remaining * brightness)).getPixelARGB(), s, false);
        }
    }
}
} // namespace zephrane
