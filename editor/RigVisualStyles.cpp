// The six pictures of the rig visual: one per amp model, and the default for every other
// panel. Each painter draws only the band; particles and the left-edge fade come after.

#include "editor/RigVisual.h"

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
// Alpha replaced, clamped to 0..1.
juce::Colour at (juce::Colour c, float alpha)
{
    return c.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
}

const juce::PathStrokeType::JointStyle mitered = juce::PathStrokeType::mitered;

void strokeEdges (juce::Graphics& g, const juce::Path& upper, const juce::Path& lower, float thickness,
                  juce::PathStrokeType::JointStyle joints)
{
    const juce::PathStrokeType stroke (thickness, joints, juce::PathStrokeType::butt);
    g.strokePath (upper, stroke);
    g.strokePath (lower, stroke);
}

void fillVertical (juce::Graphics& g, const juce::Path& body, juce::Colour topColour, juce::Colour bottomColour,
                   float cy, float hh)
{
    g.setGradientFill (juce::ColourGradient (topColour, 0.0f, cy - hh, bottomColour, 0.0f, cy + hh, false));
    g.fillPath (body);
}

// Inside a clip already reduced to the body: the body filled with the vertical gradient.
// The same pixels as filling the body path, without building its outline a second time.
void fillClipped (juce::Graphics& g, juce::Colour topColour, juce::Colour bottomColour, float cy, float hh)
{
    g.setGradientFill (juce::ColourGradient (topColour, 0.0f, cy - hh, bottomColour, 0.0f, cy + hh, false));
    g.fillAll();
}

float levelOf (const std::vector<float>& top, const std::vector<float>& bottom, size_t i)
{
    return juce::jmax (bottom[i], top[i]);
}
} // namespace

// The span of an edge's round-jointed, butt-ended stroke on vertical lines at
// x = left + step * k (k < count), into strokeLow and strokeHigh (empty where the line misses
// it). The edge's vertices step to the right, so the stroke (the union of its segments
// widened to the thickness, with a disc at every inner vertex) meets each vertical line in
// one span.
void RigVisual::measureRoundStroke (bool upper, float thickness, float left, float step, int count)
{
    const auto n = top.size();
    strokeLow.assign ((size_t) count, std::numeric_limits<float>::max());
    strokeHigh.assign ((size_t) count, std::numeric_limits<float>::lowest());
    if (n < 2 || count <= 0)
        return;

    const auto& edge = upper ? top : bottom;
    const float sign = upper ? -1.0f : 1.0f;
    edgeY.resize (n);
    for (size_t i = 0; i < n; ++i)
        edgeY[i] = centreY + sign * edge[i] * halfHeight;

    const float r = 0.5f * thickness;
    auto widen = [this] (int k, float lo, float hi)
    {
        strokeLow[(size_t) k] = juce::jmin (strokeLow[(size_t) k], lo);
        strokeHigh[(size_t) k] = juce::jmax (strokeHigh[(size_t) k], hi);
    };
    auto firstSample = [&] (float x) { return juce::jmax (0, (int) std::ceil ((x - left) / step)); };
    auto lastSample = [&] (float x) { return juce::jmin (count - 1, (int) std::floor ((x - left) / step)); };

    for (size_t i = 0; i + 1 < n; ++i)
    {
        const float px = columnX ((int) i), py = edgeY[i];
        const float dx = columnX ((int) i + 1) - px, dy = edgeY[i + 1] - py;
        const float lengthSquared = dx * dx + dy * dy;
        const float slope = dy / dx;   // dx > 0: the vertices step to the right

        // The joint at the segment's start: a disc (none at the first vertex, a butt end).
        if (i > 0)
            for (int k = firstSample (px - r), last = lastSample (px + r); k <= last; ++k)
            {
                const float ex = left + step * (float) k - px;
                const float h = std::sqrt (juce::jmax (0.0f, r * r - ex * ex));
                widen (k, py - h, py + h);
            }

        // The segment widened to the thickness: on a vertical line at ex from its start, the
        // band within r across it is ex * slope +- r / cos, and the part within 0..len along
        // it lies between the perpendiculars through its two ends.
        const float halfSpan = r * std::sqrt (lengthSquared) / dx;
        const float spread = r * std::abs (dy) / std::sqrt (lengthSquared);
        const bool flat = std::abs (dy) <= 1.0e-6f * dx;
        const float inverseSlope = flat ? 0.0f : dx / dy, endOffset = flat ? 0.0f : lengthSquared / dy;
        for (int k = firstSample (px - spread), last = lastSample (px + dx + spread); k <= last; ++k)
        {
            const float ex = left + step * (float) k - px;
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
                widen (k, lo, hi);
        }
    }

    // Every sample between the first and the last vertex lies on the stroke, but rounding at
    // a segment's very end could leave one empty: it takes its neighbour's span.
    const float first = columnX (0), last = columnX ((int) n - 1);
    for (int k = 0; k < count; ++k)
    {
        const float x = left + step * (float) k;
        if (strokeLow[(size_t) k] > strokeHigh[(size_t) k] && x >= first && x <= last && count > 1)
        {
            const auto from = (size_t) (k > 0 ? k - 1 : k + 1);
            strokeLow[(size_t) k] = strokeLow[from];
            strokeHigh[(size_t) k] = strokeHigh[from];
        }
    }
}

// The body's span (between its straight-joined edges, without jitter) on vertical lines at
// x = left + step * k (k < count), into strokeLow and strokeHigh; empty where the line
// misses it.
void RigVisual::measureBody (float left, float step, int count)
{
    const int n = (int) top.size();
    strokeLow.assign ((size_t) count, std::numeric_limits<float>::max());
    strokeHigh.assign ((size_t) count, std::numeric_limits<float>::lowest());
    if (n < 2)
        return;
    const float x0 = columnX (0);
    for (int k = 0; k < count; ++k)
    {
        const float position = (left + step * (float) k - x0) / columnSpacing;
        if (! (position >= 0.0f && position <= (float) (n - 1)))
            continue;
        const int i = juce::jmin ((int) position, n - 2);
        const float f = position - (float) i;
        const float up = top[(size_t) i] + f * (top[(size_t) i + 1] - top[(size_t) i]);
        const float down = bottom[(size_t) i] + f * (bottom[(size_t) i + 1] - bottom[(size_t) i]);
        const float lo = centreY - up * halfHeight, hi = centreY + down * halfHeight;
        if (lo < hi)
        {
            strokeLow[(size_t) k] = lo;
            strokeHigh[(size_t) k] = hi;
        }
    }
}

// Round-jointed strokes along the band's edges, drawn in order. They are rasterised straight
// into the device pixels of a layer of their own (two samples across each pixel column, each
// covering the rows its span overlaps) and the rows they touched are copied over the band,
// placed on the nearest device pixel. Filled as path outlines, these long strokes cost JUCE's
// path filler most of a frame.
void RigVisual::drawRoundStrokes (juce::Graphics& g, std::initializer_list<RoundStroke> strokes, const LayerBody* body)
{
    if (top.size() < 2 || getWidth() <= 0 || getHeight() <= 0)
        return;
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! (s > 0.0f) || ! std::isfinite (s))
        return;

    const int w = (int) std::ceil ((float) getWidth() * s), h = (int) std::ceil ((float) getHeight() * s);
    if (! strokeLayer.isValid() || strokeLayer.getWidth() != w || strokeLayer.getHeight() != h)
    {
        strokeLayer = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        for (auto& rows : layerRows)
            rows.assign ((size_t) w, {});
    }

    constexpr int samplesPerPixel = 2;
    const int count = samplesPerPixel * w;
    const float left = 0.5f / (samplesPerPixel * s), step = 1.0f / (samplesPerPixel * s);
    std::optional<juce::Image::BitmapData> pixels;
    auto pixel = [&pixels] (int x, int y) { return reinterpret_cast<juce::PixelARGB*> (pixels->getPixelPointer (x, y)); };

    // A stroke, measured into strokeLow and strokeHigh, over one pixel column: the rows it
    // covers partly are blended here, one by one; the span of rows it covers fully is
    // returned, for fillFullRows.
    auto coverPartly = [&] (juce::PixelARGB colour, std::vector<juce::Range<int>>& edgeRows, int x) -> juce::Range<int>
    {
        float lo[samplesPerPixel], hi[samplesPerPixel];
        float upper = std::numeric_limits<float>::max(), lower = std::numeric_limits<float>::lowest();
        float innerTop = std::numeric_limits<float>::lowest(), innerBottom = std::numeric_limits<float>::max();
        for (int j = 0; j < samplesPerPixel; ++j)
        {
            lo[j] = strokeLow[(size_t) (samplesPerPixel * x + j)] * s;
            hi[j] = strokeHigh[(size_t) (samplesPerPixel * x + j)] * s;
            if (! (lo[j] <= hi[j]) || ! std::isfinite (lo[j] - hi[j]))
            {
                lo[j] = hi[j] = 0.0f;   // this sample misses the stroke (or is no number)
                innerTop = std::numeric_limits<float>::max();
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
        auto partly = [&] (int y)
        {
            float covered = 0.0f;
            for (int j = 0; j < samplesPerPixel; ++j)
                covered += juce::jmax (0.0f, juce::jmin (hi[j], (float) y + 1.0f) - juce::jmax (lo[j], (float) y));
            const int alpha = (int) (covered * (255.0f / samplesPerPixel) + 0.5f);
            if (alpha <= 0)
                return;
            auto p = colour;
            p.multiplyAlpha (juce::jmin (alpha, 255));
            pixel (x, y)->blend (p);   // over a clear pixel: the colour itself
        };
        for (int y = y0; y < fullFrom; ++y)
            partly (y);
        for (int y = fullTo; y < y1; ++y)
            partly (y);

        auto& rows = edgeRows[(size_t) x];
        rows = rows.isEmpty() ? juce::Range<int> (y0, y1) : rows.getUnionWith ({ y0, y1 });
        return { fullFrom, fullTo };
    };

    // A stroke's fully covered rows over a few pixel columns, row by row: its colour blended
    // over each column's span of rows, four columns at a time. Across a steep stroke the spans
    // of neighbouring columns are far apart, so the group stays narrow.
    constexpr int groupWidth = 4;
    auto fillFullRows = [&] (juce::PixelARGB colour, int x0, const juce::Range<int>* spans, int width)
    {
        juce::Range<int> rows;
        for (int c = 0; c < width; ++c)
            if (! spans[c].isEmpty())
                rows = rows.isEmpty() ? spans[c] : rows.getUnionWith (spans[c]);
        if (rows.isEmpty())
            return;
       #if defined (__SSE2__)
        if (width == groupWidth)
        {
            const auto zero = _mm_setzero_si128();
            const auto kept = _mm_set1_epi16 ((short) (256 - colour.getAlpha()));
            const auto source = _mm_unpacklo_epi8 (_mm_set1_epi32 ((int) colour.getNativeARGB()), zero);
            const auto from = _mm_setr_epi32 (spans[0].getStart() - 1, spans[1].getStart() - 1, spans[2].getStart() - 1, spans[3].getStart() - 1);
            const auto to = _mm_setr_epi32 (spans[0].getEnd(), spans[1].getEnd(), spans[2].getEnd(), spans[3].getEnd());
            for (int y = rows.getStart(); y < rows.getEnd(); ++y)
            {
                auto* p = reinterpret_cast<__m128i*> (pixels->getLinePointer (y) + (size_t) x0 * sizeof (juce::PixelARGB));
                const auto row = _mm_set1_epi32 (y);
                const auto inside = _mm_and_si128 (_mm_cmpgt_epi32 (row, from), _mm_cmpgt_epi32 (to, row));
                const auto d = _mm_loadu_si128 (p);
                // The same sums as PixelARGB::blend: colour + (pixel * (256 - alpha)) >> 8, per component.
                const auto lo = _mm_add_epi16 (source, _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (d, zero), kept), 8));
                const auto hi = _mm_add_epi16 (source, _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (d, zero), kept), 8));
                const auto blended = _mm_packus_epi16 (lo, hi);
                _mm_storeu_si128 (p, _mm_or_si128 (_mm_and_si128 (inside, blended), _mm_andnot_si128 (inside, d)));
            }
            return;
        }
       #endif
        for (int c = 0; c < width; ++c)
            for (int y = spans[c].getStart(); y < spans[c].getEnd(); ++y)
                pixel (x0 + c, y)->blend (colour);
    };

    auto cover = [&] (juce::PixelARGB colour, std::vector<juce::Range<int>>& edgeRows)
    {
        for (int x0 = 0; x0 < w; x0 += groupWidth)
        {
            const int width = juce::jmin (groupWidth, w - x0);
            juce::Range<int> spans[groupWidth];
            for (int c = 0; c < width; ++c)
                spans[c] = coverPartly (colour, edgeRows, x0 + c);
            fillFullRows (colour, x0, spans, width);
        }
    };

    {
        pixels.emplace (strokeLayer, juce::Image::BitmapData::readWrite);

        // The body's span over each pixel column: rows from y0 to y1 are touched, rows from
        // fullFrom to fullTo covered fully (one colour per row).
        bodySpans.resize ((size_t) w);
        if (body != nullptr)
        {
            // The gradient's colour at each row's centre, from top at centreY - halfHeight to
            // bottom at centreY + halfHeight.
            rowColours.resize ((size_t) h);
            const auto topPixel = body->topColour.getPixelARGB(), bottomPixel = body->bottomColour.getPixelARGB();
            const float span = juce::jmax (2.0f * halfHeight, 1.0e-3f);
            for (int y = 0; y < h; ++y)
            {
                const float t = juce::jlimit (0.0f, 1.0f, (((float) y + 0.5f) / s - (centreY - halfHeight)) / span);
                auto p = topPixel;
                p.tween (bottomPixel, (juce::uint32) juce::roundToInt (t * 256.0f));
                rowColours[(size_t) y] = p;
            }
            measureBody (left, step, count);
        }
        for (int x = 0; x < w; ++x)
        {
            auto& span = bodySpans[(size_t) x];
            span = {};
            if (body == nullptr)
                continue;
            float upper = std::numeric_limits<float>::max(), lower = std::numeric_limits<float>::lowest();
            float innerTop = std::numeric_limits<float>::lowest(), innerBottom = std::numeric_limits<float>::max();
            for (int j = 0; j < samplesPerPixel; ++j)
            {
                const float lo = strokeLow[(size_t) (samplesPerPixel * x + j)] * s, hi = strokeHigh[(size_t) (samplesPerPixel * x + j)] * s;
                if (! (lo <= hi) || ! std::isfinite (lo - hi))
                {
                    innerTop = std::numeric_limits<float>::max();
                    continue;
                }
                upper = juce::jmin (upper, lo);
                lower = juce::jmax (lower, hi);
                innerTop = juce::jmax (innerTop, lo);
                innerBottom = juce::jmin (innerBottom, hi);
            }
            if (upper > lower)
                continue;
            // (A sample that misses leaves no row covered fully: innerTop is then the largest float.)
            auto row = [h] (float y) { return (int) juce::jlimit (0.0f, (float) h, y); };
            span.y0 = row (std::floor (upper));
            span.y1 = juce::jmax (span.y0, row (std::ceil (lower)));
            span.fullFrom = juce::jlimit (span.y0, span.y1, row (std::ceil (innerTop)));
            span.fullTo = juce::jlimit (span.fullFrom, span.y1, row (std::floor (innerBottom)));
        }

        // One pass, row by row over tiles a few pixel columns wide, writes the body's fully
        // covered pixels and clears every other pixel that the last frame or the body's edges
        // touch (a pass down each pixel column would touch a new row of the image at every
        // pixel, and clearing and filling apart would cover the body twice).
        constexpr int tileWidth = 16;
        for (int tile = 0; tile < w; tile += tileWidth)
        {
            const int width = juce::jmin (tileWidth, w - tile);
            juce::Range<int> rows;
            auto include = [&rows] (juce::Range<int> r)
            {
                if (! r.isEmpty())
                    rows = rows.isEmpty() ? r : rows.getUnionWith (r);
            };
            for (int x = tile; x < tile + width; ++x)
            {
                include (layerRows[0][(size_t) x]);
                include (layerRows[1][(size_t) x]);
                include ({ bodySpans[(size_t) x].y0, bodySpans[(size_t) x].y1 });
                layerRows[0][(size_t) x] = { bodySpans[(size_t) x].y0, bodySpans[(size_t) x].y1 };
                layerRows[1][(size_t) x] = {};
            }
            // Past the width's end a tile's columns cover nothing (and are not written).
            std::int32_t fullFrom[tileWidth], fullTo[tileWidth];
            for (int c = 0; c < tileWidth; ++c)
            {
                fullFrom[c] = c < width ? bodySpans[(size_t) (tile + c)].fullFrom : 0;
                fullTo[c] = c < width ? bodySpans[(size_t) (tile + c)].fullTo : 0;
            }
            for (int y = rows.getStart(); y < rows.getEnd(); ++y)
            {
                const std::uint32_t colour = body != nullptr ? rowColours[(size_t) y].getNativeARGB() : 0u;
                std::uint32_t values[tileWidth];
                for (int c = 0; c < tileWidth; ++c)   // branch-free: the compiler vectorises it
                    values[c] = (y >= fullFrom[c]) & (y < fullTo[c]) ? colour : 0u;
                if (width == tileWidth)
                    std::memcpy (pixel (tile, y), values, sizeof (values));
                else
                    std::memcpy (pixel (tile, y), values, sizeof (std::uint32_t) * (size_t) width);
            }
        }

        // The body's partly covered rows, over pixels the pass above cleared.
        if (body != nullptr)
        {
            for (int x = 0; x < w; ++x)
            {
                const auto& span = bodySpans[(size_t) x];
                auto edge = [&] (int y)
                {
                    const int alpha = (int) (bodyCoverage (x, y, s) * 255.0f + 0.5f);
                    if (alpha <= 0)
                        return;
                    auto p = rowColours[(size_t) y];
                    p.multiplyAlpha (juce::jmin (alpha, 255));
                    *pixel (x, y) = p;
                };
                for (int y = span.y0; y < span.fullFrom; ++y)
                    edge (y);
                for (int y = span.fullTo; y < span.y1; ++y)
                    edge (y);
            }

            // The details lie inside the body, on rows it already touches.
            if (body->details != nullptr)
                (this->*(body->details)) (*pixels, s, body->a);
        }
        pixels.reset();
    }

    {
        pixels.emplace (strokeLayer, juce::Image::BitmapData::readWrite);
        for (const auto& stroke : strokes)
        {
            if (stroke.colour.isTransparent())
                continue;
            measureRoundStroke (stroke.upper, stroke.thickness, left, step, count);
            cover (stroke.colour.getPixelARGB(), layerRows[stroke.upper ? 0 : 1]);
        }
        pixels.reset();
    }

    if (fadeInLayer)
    {
        // The oldest columns melt into the panel: the same pixels as the panel's colour
        // painted over them with an alpha falling from 1 to 0 across the fade.
        pixels.emplace (strokeLayer, juce::Image::BitmapData::readWrite);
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
        g.drawImageTransformed (strokeLayer.getClippedImage (area),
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

// Reduces the clip to the body within an area (the caller saves and restores the state).
// The body is cut to the columns around the area, a few edges in place of the whole band's
// outline: inside the area the clip is the same, and building it costs next to nothing.
void RigVisual::clipToBodyNear (juce::Graphics& g, juce::Rectangle<float> area, float jitter)
{
    const int n = (int) top.size();
    const float x0 = columnX (0);
    // Columns from at least a column beyond the area's pixels on either side.
    const int first = juce::jlimit (0, n - 1, (int) std::floor ((area.getX() - 2.0f - x0) / columnSpacing) - 1);
    const int last = juce::jlimit (0, n - 1, (int) std::ceil ((area.getRight() + 2.0f - x0) / columnSpacing) + 1);
    auto& piece = pieceScratch;
    piece.clear();
    piece.startNewSubPath (columnX (first), centreY - (top[(size_t) first] + wobble ((size_t) first, 1, jitter)) * halfHeight);
    for (int j = first + 1; j <= last; ++j)
        piece.lineTo (columnX (j), centreY - (top[(size_t) j] + wobble ((size_t) j, 1, jitter)) * halfHeight);
    for (int i = last; i >= first; --i)
        piece.lineTo (columnX (i), centreY + (bottom[(size_t) i] + wobble ((size_t) i, 2, jitter)) * halfHeight);
    piece.closeSubPath();

    g.reduceClipRegion (area.getSmallestIntegerContainer().expanded (1));
    g.reduceClipRegion (piece);
}

// Whether the body covers every pixel of an area fully: the area's pixels lie inside the
// body's border over the columns around them, between which the border runs straight.
bool RigVisual::bodyHolds (juce::Rectangle<float> area, float jitter) const
{
    const int n = (int) top.size();
    const float x0 = columnX (0);
    const int first = (int) std::floor ((area.getX() - 1.0f - x0) / columnSpacing);
    const int last = (int) std::ceil ((area.getRight() + 1.0f - x0) / columnSpacing);
    if (first < 0 || last > n - 1)
        return false;
    const float above = std::floor (area.getY()), below = std::ceil (area.getBottom());
    for (int j = first; j <= last; ++j)
    {
        const float up = top[(size_t) j] + wobble ((size_t) j, 1, jitter);
        const float down = bottom[(size_t) j] + wobble ((size_t) j, 2, jitter);
        if (above < centreY - up * halfHeight || below > centreY + down * halfHeight)
            return false;
    }
    return true;
}

// A dark slate band crossed by slanted column lines, with a glow that swells with the level.
// The body, its details and the strokes are drawn into one layer of device pixels, copied
// over the panel once.
void RigVisual::paintKorval (juce::Graphics& g, float a)
{
    const float glow = juce::jlimit (0.0f, 1.0f, 0.9f * fastLevel);
    const LayerBody body { at (juce::Colour (0xff3a3f47), 0.42f * a), at (juce::Colour (0xff1c2026), 0.42f * a),
                           &RigVisual::paintKorvalDetails, a };
    const auto halo = at (accent, (0.25f * glow + 0.15f) * a), line = at (accent, 0.9f * a);
    drawRoundStrokes (g, { { true, 6.0f, halo }, { false, 6.0f, halo }, { true, 1.5f, line }, { false, 1.5f, line } }, &body);
}

// The share of a layer pixel the body covers, from the two samples across its column
// measured into strokeLow and strokeHigh (at the layer's scale s).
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
        const float a = strokeLow[(size_t) (samples * x + j)] * s, b = strokeHigh[(size_t) (samples * x + j)] * s;
        if (a <= b && std::isfinite (a - b))
            cover += juce::jmax (0.0f, juce::jmin (b, (float) y + 1.0f) - juce::jmax (a, (float) y));
    }
    return cover / (float) samples;
}

// KORVAL's column lines and glow, inside the body: blended straight into the layer's pixels,
// each weighted by the share of the pixel the body covers (the lines reach past the body
// above and below, the glow's circle fits inside the band).
void RigVisual::paintKorvalDetails (juce::Image::BitmapData& pixels, float s, float a)
{
    const float cy = centreY, hh = halfHeight;
    const int w = pixels.width, h = pixels.height;
    auto blendAt = [&pixels] (int x, int y, juce::PixelARGB colour, float share)
    {
        const int alpha = (int) (share * 255.0f + 0.5f);
        if (alpha <= 0)
            return;
        colour.multiplyAlpha (juce::jmin (alpha, 255));
        reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->blend (colour);
    };

    // Slanted butt-ended lines from 1.2 half heights above the centre to as far below, on
    // every ninth column: across each layer row a line covers the span its thickness makes
    // on that row.
    const float yTop = cy - 1.2f * hh, yBottom = cy + 1.2f * hh, rise = yBottom - yTop;
    const int n = (int) top.size();
    if (rise > 0.0f)
        for (int i = 0; i < n; ++i)
        {
            const auto t = columnIndex[(size_t) i];
            if (t % 9 != 0)
                continue;
            const float level = levelOf (top, bottom, (size_t) i);
            const float x = columnX (i);
            const float x0 = x + (columnHash ((std::uint32_t) t, 3) - 0.5f) * 3.0f;
            const float x1 = x0 + (columnHash ((std::uint32_t) t, 4) - 0.5f) * 6.0f;
            const float thickness = 1.5f * level + 1.2f;
            const float halfWidth = 0.5f * thickness * std::hypot (x1 - x0, rise) / rise;   // across a row
            const auto colour = at (accent, (0.4f * level * level + 0.06f) * a).getPixelARGB();

            // The body's rows under the line.
            const int from = juce::jlimit (0, w, (int) std::floor ((juce::jmin (x0, x1) - halfWidth) * s));
            const int to = juce::jlimit (from, w, (int) std::ceil ((juce::jmax (x0, x1) + halfWidth) * s));
            int rowFrom = h, rowTo = 0;
            for (int px = from; px < to; ++px)
                if (bodySpans[(size_t) px].y0 < bodySpans[(size_t) px].y1)
                {
                    rowFrom = juce::jmin (rowFrom, bodySpans[(size_t) px].y0);
                    rowTo = juce::jmax (rowTo, bodySpans[(size_t) px].y1);
                }
            for (int y = rowFrom; y < rowTo; ++y)
            {
                const float along = (((float) y + 0.5f) / s - yTop) / rise;
                if (along < 0.0f || along > 1.0f)
                    continue;
                const float centre = x0 + (x1 - x0) * along;
                const float l = (centre - halfWidth) * s, r = (centre + halfWidth) * s;
                for (int px = juce::jmax (from, (int) std::floor (l)), last = juce::jmin (to, (int) std::ceil (r)); px < last; ++px)
                {
                    const float across = juce::jmin ((float) px + 1.0f, r) - juce::jmax ((float) px, l);
                    if (across > 0.0f)
                        blendAt (px, y, colour, across * bodyCoverage (px, y, s));
                }
            }
        }

    // The radial glow at the band's left end, fading out 0.6 half heights from its centre.
    const float glow = juce::jlimit (0.0f, 1.0f, 0.9f * fastLevel);
    const float radius = 0.6f * hh;
    if (glow * a > 0.0f && radius > 0.0f)
    {
        const auto colour = at (accent, 0.55f * glow * a).getPixelARGB();
        const int right = juce::jmin (w, (int) std::ceil (radius * s));
        const int rowFrom = juce::jlimit (0, h, (int) std::floor ((cy - radius) * s));
        const int rowTo = juce::jlimit (rowFrom, h, (int) std::ceil ((cy + radius) * s));
        const float inverse = 1.0f / (radius * s);   // per layer pixel
        for (int px = 0; px < right; ++px)
        {
            // Only the body's rows of each column.
            const auto& span = bodySpans[(size_t) px];
            const float dx = (float) px + 0.5f;
            for (int y = juce::jmax (rowFrom, span.y0), last = juce::jmin (rowTo, span.y1); y < last; ++y)
            {
                const float dy = (float) y + 0.5f - cy * s;
                const float d = std::sqrt (dx * dx + dy * dy) * inverse;
                if (d < 1.0f)
                    blendAt (px, y, colour, (1.0f - d) * bodyCoverage (px, y, s));
            }
        }
    }
}

// A cool steel band with pale edges, a hot right end and a flash on every transient.
void RigVisual::paintDrask (juce::Graphics& g, float a)
{
    const float cy = centreY, hh = halfHeight, w = (float) getWidth();
    buildBody (bodyScratch, 1.0f, 0.0f);
    fillVertical (g, bodyScratch, at (juce::Colour (0xff8a93a3), 0.22f * a), at (juce::Colour (0xff3a4250), 0.22f * a), cy, hh);

    buildEdge (edgeScratch, true);
    buildEdge (strokeScratch, false);
    g.setColour (at (juce::Colour (0xffc9d1dc), 0.8f * a));
    strokeEdges (g, edgeScratch, strokeScratch, 1.6f, mitered);

    g.setGradientFill (juce::ColourGradient (at (accent, 0.0f), w - 260.0f, 0.0f, at (accent, 0.9f * a), w, 0.0f, false));
    strokeEdges (g, edgeScratch, strokeScratch, 2.2f, mitered);

    const float k = juce::jmin ((float) holdOff / 6.0f, 1.0f);
    if (k > 0.0f)
    {
        g.setColour (at (juce::Colour (0xfffff4c8), 0.35f * k * a));
        g.fillEllipse (w - 40.0f, cy - 30.0f, 60.0f, 60.0f);
    }
}

// A light, porous band: holes spread with the level of their column.
void RigVisual::paintVeltor (juce::Graphics& g, float a)
{
    const float cy = centreY, hh = halfHeight;
    buildBody (bodyScratch, 1.0f, 0.0f);
    fillVertical (g, bodyScratch, at (accent, 0.26f * a), at (accent.darker (0.6f), 0.2f * a), cy, hh);
    {

        const auto rim = at (accent.brighter (0.3f), 0.35f * a);
        const auto hole = at (background, 0.75f * a);
        for (size_t i = 0; i < top.size(); ++i)
        {
            const auto t = (std::uint32_t) columnIndex[i];
            if (columnHash (t, 5) > 0.22f)
                continue;
            const float x = columnX ((int) i);
            const float r = columnHash (t, 6) * 5.0f + 1.5f;
            const float yc = (columnHash (t, 7) * 2.0f - 1.0f) * levelOf (top, bottom, i) * hh * 0.85f + cy;
            const juce::Rectangle<float> mark (x - r, yc - r, 2.0f * r, 2.0f * r);
            juce::Graphics::ScopedSaveState state (g);
            if (! bodyHolds (mark.expanded (0.4f), 0.0f))
                clipToBodyNear (g, mark.expanded (0.4f), 0.0f);
            g.setColour (hole);
            g.fillEllipse (x - r, yc - r, 2.0f * r, 2.0f * r);
            g.setColour (rim);
            g.drawEllipse (x - r, yc - r, 2.0f * r, 2.0f * r, 0.8f);
        }
    }

    const auto line = at (accent, 0.7f * a);
    drawRoundStrokes (g, { { true, 1.3f, line }, { false, 1.3f, line } });
}

// A rough, red-brown band with a ragged border and glowing specks.
void RigVisual::paintHeskar (juce::Graphics& g, float a)
{
    const float cy = centreY, hh = halfHeight;
    constexpr float jitter = 0.12f;
    buildBody (bodyScratch, 1.0f, jitter);
    fillVertical (g, bodyScratch, at (juce::Colour (0xff6b2a22), 0.55f * a), at (juce::Colour (0xff2a1512), 0.55f * a), cy, hh);
    {

        for (size_t i = 0; i < top.size(); ++i)
        {
            const auto t = (std::uint32_t) columnIndex[i];
            if (columnHash (t, 8) > 0.12f)
                continue;
            const float level = levelOf (top, bottom, i);
            const float x = columnX ((int) i);
            const float r = columnHash (t, 10) * 2.5f + 1.0f;
            const float yc = (columnHash (t, 9) * 2.0f - 1.0f) * level * hh * 0.8f + cy;
            const juce::Rectangle<float> mark (x - r, yc - r, 2.0f * r, 2.0f * r);
            juce::Graphics::ScopedSaveState state (g);
            if (! bodyHolds (mark, jitter))
                clipToBodyNear (g, mark, jitter);
            g.setColour (at (accent, (0.6f * level + 0.3f) * a));
            g.fillEllipse (x - r, yc - r, 2.0f * r, 2.0f * r);
        }
    }

    g.setColour (at (accent, 0.25f * a));
    g.strokePath (bodyScratch, juce::PathStrokeType (4.0f, mitered, juce::PathStrokeType::butt));
    g.setColour (at (accent, 0.85f * a));
    g.strokePath (bodyScratch, juce::PathStrokeType (1.2f, mitered, juce::PathStrokeType::butt));
}

// A near-black band with a diagonal sheen sweeping across it at 160 px/s.
void RigVisual::paintZelm (juce::Graphics& g, float a)
{
    const float cy = centreY, hh = halfHeight, w = (float) getWidth(), h = (float) getHeight();
    buildBody (bodyScratch, 1.0f, 0.0f);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (bodyScratch);
        fillClipped (g, at (juce::Colour (0xff15121f), 0.72f * a), at (juce::Colour (0xff05040a), 0.72f * a), cy, hh);

        const float sheenX = std::fmod (160.0f * time, w + 400.0f) - 200.0f;
        juce::ColourGradient sheen (at (accent, 0.0f), sheenX - 160.0f, cy - hh, at (accent, 0.0f), sheenX + 160.0f, cy + hh, false);
        sheen.addColour (0.5, at (accent, 0.35f * a));
        g.setGradientFill (sheen);
        g.fillRect (0.0f, 0.0f, w, h);
    }

    const juce::PathStrokeType thin (1.2f, mitered, juce::PathStrokeType::butt);
    g.setColour (at (juce::Colours::white, 0.75f * a));
    buildEdge (edgeScratch, true);
    g.strokePath (edgeScratch, thin);
    g.setColour (at (accent, 0.6f * a));
    buildEdge (edgeScratch, false);
    g.strokePath (edgeScratch, thin);
}

// Every panel but the amp's: a faint band with a soft halo in the block's colour.
void RigVisual::paintDefault (juce::Graphics& g, float a)
{
    const auto fill = at (accent, 0.09f * a);
    const LayerBody body { fill, fill, nullptr, a };
    const auto halo = at (accent, 0.14f * a), line = at (accent, 0.6f * a);
    drawRoundStrokes (g, { { true, 5.0f, halo }, { false, 5.0f, halo }, { true, 1.4f, line }, { false, 1.4f, line } }, &body);
}
} // namespace zephrane
