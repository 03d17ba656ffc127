// The six pictures of the rig visual: one per amp model, and the default for every other
// panel. Each painter draws only the band, with its details, into the band's layer of device
// pixels (RigVisualLayer.cpp), which takes the particles too when its style is drawn last.

#include "editor/RigVisual.h"
#include "editor/RigVisualPixels.h"

#include <cmath>
#include <cstdint>

#if defined (__FMA__)
 #include <immintrin.h>
#endif

namespace zephrane
{
namespace
{
using Point = juce::Point<float>;

// Alpha replaced, clamped to 0..1.
juce::Colour at (juce::Colour c, float alpha)
{
    return c.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
}

float levelOf (const std::vector<float>& top, const std::vector<float>& bottom, size_t i)
{
    return juce::jmax (bottom[i], top[i]);
}
} // namespace

// A dark slate band crossed by slanted column lines, with a glow that swells with the level.
void RigVisual::paintKorval (juce::Graphics& g, float a)
{
    const float glow = juce::jlimit (0.0f, 1.0f, 0.9f * fastLevel);
    const LayerBody body { at (juce::Colour (0xff3a3f47), 0.42f * a), at (juce::Colour (0xff1c2026), 0.42f * a), 0.0f,
                           &RigVisual::paintKorvalDetails, a };
    const auto halo = at (accent, (0.25f * glow + 0.15f) * a), line = at (accent, 0.9f * a);
    drawLayer (g, body, { { Outline::upperEdge, 6.0f, true, halo }, { Outline::lowerEdge, 6.0f, true, halo },
                          { Outline::upperEdge, 1.5f, true, line }, { Outline::lowerEdge, 1.5f, true, line } });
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

    // The body's share of a pixel, found at once where it covers the pixel fully.
    auto coverAt = [this, s] (int x, int y)
    {
        const auto& span = bodySpans[(size_t) x];
        return y >= span.fullFrom && y < span.fullTo ? 1.0f : bodyCoverage (x, y, s);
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
                int px = juce::jmax (from, (int) std::floor (l));
                const int last = juce::jmin (to, (int) std::ceil (r));
               #if defined (__SSE2__)
                // Four pixels at a time while four fit in the row (those from `last` on untouched),
                // each weighted by the body's cover from its column's two samples.
                if (px < last && px + 4 <= w)
                {
                    const auto lanes = _mm_setr_ps (0.0f, 1.0f, 2.0f, 3.0f);
                    const auto x = _mm_add_ps (_mm_set1_ps ((float) px), lanes);
                    const auto across = _mm_sub_ps (_mm_min_ps (_mm_add_ps (x, _mm_set1_ps (1.0f)), _mm_set1_ps (r)), _mm_max_ps (x, _mm_set1_ps (l)));
                    const auto row = _mm_set1_ps ((float) y), below = _mm_set1_ps ((float) y + 1.0f), none = _mm_setzero_ps();
                    auto overlap = [&] (const std::vector<float>& lo, const std::vector<float>& hi)
                    {
                        return _mm_max_ps (none, _mm_sub_ps (_mm_min_ps (_mm_loadu_ps (hi.data() + px), below), _mm_max_ps (_mm_loadu_ps (lo.data() + px), row)));
                    };
                    const auto cover = _mm_mul_ps (_mm_add_ps (overlap (bodySamples[0], bodySamples[1]), overlap (bodySamples[2], bodySamples[3])),
                                                   _mm_set1_ps (0.5f));
                    const auto share = _mm_mul_ps (across, cover);
                   #if defined (__FMA__)
                    const auto weight = _mm_fmadd_ps (share, _mm_set1_ps (255.0f), _mm_set1_ps (0.5f));
                   #else
                    const auto weight = _mm_add_ps (_mm_mul_ps (share, _mm_set1_ps (255.0f)), _mm_set1_ps (0.5f));
                   #endif
                    const auto inside = _mm_and_ps (_mm_cmpgt_ps (across, none), _mm_cmplt_ps (x, _mm_set1_ps ((float) last)));
                    const auto alphas = _mm_and_si128 (_mm_castps_si128 (inside), _mm_cvttps_epi32 (weight));
                    const auto source = layerBlend::spreadColour (colour);
                    auto* p = reinterpret_cast<__m128i*> (pixels.getPixelPointer (px, y));
                    _mm_storeu_si128 (p, layerBlend::blendWeighted (_mm_loadu_si128 (p), alphas, source, source));
                    px += 4;
                }
               #endif
                for (; px < last; ++px)
                {
                    const float across = juce::jmin ((float) px + 1.0f, r) - juce::jmax ((float) px, l);
                    if (across > 0.0f)
                        blendAt (px, y, colour, across * coverAt (px, y));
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
        // Row by row over the body's rows of each column, four pixels at a time.
        auto* alphas = alphaScratch.data();
        for (int y = rowFrom; y < rowTo; ++y)
        {
            const float dy = (float) y + 0.5f - cy * s;
            int last = 0;
            for (int px = 0; px < right; ++px)
            {
                const auto& span = bodySpans[(size_t) px];
                alphas[px] = 0;
                if (y < span.y0 || y >= span.y1)
                    continue;
                const float dx = (float) px + 0.5f;
                const float d = std::sqrt (dx * dx + dy * dy) * inverse;
                if (d < 1.0f)
                {
                    alphas[px] = (int) ((1.0f - d) * coverAt (px, y) * 255.0f + 0.5f);
                    last = px + 1;
                }
            }
            layerBlend::blendAlong (pixels.getLinePointer (y), sizeof (juce::PixelARGB), 0, last, alphas, colour);
        }
    }
}

// A cool steel band with pale edges, a hot right end and a flash on every transient.
void RigVisual::paintDrask (juce::Graphics& g, float a)
{
    const float w = (float) getWidth();
    const LayerBody body { at (juce::Colour (0xff8a93a3), 0.22f * a), at (juce::Colour (0xff3a4250), 0.22f * a), 0.0f, nullptr, a };
    const auto pale = at (juce::Colour (0xffc9d1dc), 0.8f * a), hot = at (accent, 0.9f * a);
    // The flash fades over the hold-off frames after each transient.
    const float k = juce::jmin ((float) holdOff / 6.0f, 1.0f);
    const LayerDisc flash { { w - 10.0f, centreY }, 30.0f, at (juce::Colour (0xfffff4c8), 0.35f * k * a) };
    drawLayer (g, body,
               { { Outline::upperEdge, 1.6f, false, pale }, { Outline::lowerEdge, 1.6f, false, pale },
                 { Outline::upperEdge, 2.2f, false, hot, w - 260.0f, w }, { Outline::lowerEdge, 2.2f, false, hot, w - 260.0f, w } },
               k > 0.0f ? &flash : nullptr);
}

// A light, porous band: holes spread with the level of their column.
void RigVisual::paintVeltor (juce::Graphics& g, float a)
{
    const LayerBody body { at (accent, 0.26f * a), at (accent.darker (0.6f), 0.2f * a), 0.0f, &RigVisual::paintVeltorDetails, a };
    const auto line = at (accent, 0.7f * a);
    drawLayer (g, body, { { Outline::upperEdge, 1.3f, true, line }, { Outline::lowerEdge, 1.3f, true, line } });
}

// VELTOR's holes, inside the body: a disc of the panel's colour with a thin bright rim.
void RigVisual::paintVeltorDetails (juce::Image::BitmapData& pixels, float s, float a)
{
    const auto hole = at (background, 0.75f * a).getPixelARGB();
    const auto rim = at (accent.brighter (0.3f), 0.35f * a).getPixelARGB();
    constexpr float rimHalfWidth = 0.4f;
    for (size_t i = 0; i < top.size(); ++i)
    {
        const auto t = (std::uint32_t) columnIndex[i];
        if (columnHash (t, 5) > 0.22f)
            continue;
        const float r = columnHash (t, 6) * 5.0f + 1.5f;
        const float yc = (columnHash (t, 7) * 2.0f - 1.0f) * levelOf (top, bottom, i) * halfHeight * 0.85f + centreY;
        const Point centre (columnX ((int) i) * s, yc * s);
        blendDisc (pixels, centre, r * s, 0.0f, hole, s, true);
        blendDisc (pixels, centre, (r + rimHalfWidth) * s, (r - rimHalfWidth) * s, rim, s, true);
    }
}

// A rough, red-brown band with a ragged border and glowing specks.
void RigVisual::paintHeskar (juce::Graphics& g, float a)
{
    const LayerBody body { at (juce::Colour (0xff6b2a22), 0.55f * a), at (juce::Colour (0xff2a1512), 0.55f * a), heskarJitter,
                           &RigVisual::paintHeskarDetails, a };
    drawLayer (g, body, { { Outline::body, 4.0f, false, at (accent, 0.25f * a) }, { Outline::body, 1.2f, false, at (accent, 0.85f * a) } });
}

// HESKAR's specks, inside the body, brighter where their column is loud.
void RigVisual::paintHeskarDetails (juce::Image::BitmapData& pixels, float s, float a)
{
    for (size_t i = 0; i < top.size(); ++i)
    {
        const auto t = (std::uint32_t) columnIndex[i];
        if (columnHash (t, 8) > 0.12f)
            continue;
        const float level = levelOf (top, bottom, i);
        const float r = columnHash (t, 10) * 2.5f + 1.0f;
        const float yc = (columnHash (t, 9) * 2.0f - 1.0f) * level * halfHeight * 0.8f + centreY;
        blendDisc (pixels, { columnX ((int) i) * s, yc * s }, r * s, 0.0f, at (accent, (0.6f * level + 0.3f) * a).getPixelARGB(), s, true);
    }
}

// A near-black band with a diagonal sheen sweeping across it at 160 px/s.
void RigVisual::paintZelm (juce::Graphics& g, float a)
{
    const LayerBody body { at (juce::Colour (0xff15121f), 0.72f * a), at (juce::Colour (0xff05040a), 0.72f * a), 0.0f,
                           &RigVisual::paintZelmDetails, a };
    drawLayer (g, body, { { Outline::upperEdge, 1.2f, false, at (juce::Colours::white, 0.75f * a) },
                          { Outline::lowerEdge, 1.2f, false, at (accent, 0.6f * a) } });
}

// ZELM's sheen, inside the body: a stripe of light along a linear gradient from (X - 160,
// cy - hh) to (X + 160, cy + hh), clear at both ends and brightest half-way, as JUCE draws one:
// a table of steps along the gradient, looked up at each pixel's top-left corner.
void RigVisual::paintZelmDetails (juce::Image::BitmapData& pixels, float s, float a)
{
    const float w = (float) getWidth();
    const float sheenX = std::fmod (160.0f * time, w + 400.0f) - 200.0f;
    const Point p1 ((sheenX - 160.0f) * s, (centreY - halfHeight) * s), p2 ((sheenX + 160.0f) * s, (centreY + halfHeight) * s);
    const float dx = p2.x - p1.x, dy = p2.y - p1.y, lengthSquared = dx * dx + dy * dy;
    if (! (dx > 0.0f) || ! std::isfinite (lengthSquared))
        return;

    const int steps = juce::jlimit (2, 512, (int) (3.0f * std::sqrt (lengthSquared)));
    sheenColours.resize ((size_t) steps);
    const juce::PixelARGB clear (0, 0, 0, 0), peak = at (accent, 0.35f * a).getPixelARGB();
    const int half = juce::roundToInt (0.5 * (steps - 1));
    for (int i = 0; i < steps; ++i)
    {
        auto p = i < half ? clear : peak;
        if (i < half)
            p.tween (peak, (juce::uint32) ((i << 8) / half));
        else if (i < steps - 1)
            p.tween (clear, (juce::uint32) (((i - half) << 8) / (steps - 1 - half)));
        else
            p = clear;
        sheenColours[(size_t) i] = p;
    }

    const int wide = pixels.width;
    int rowFrom = pixels.height, rowTo = 0;
    for (const auto& column : bodySpans)
        if (column.y0 < column.y1)
        {
            rowFrom = juce::jmin (rowFrom, column.y0);
            rowTo = juce::jmax (rowTo, column.y1);
        }
    const float perStep = (float) (steps - 1) / lengthSquared;
    // The step at a pixel's top-left corner on the row whose part of the sum is rowPart.
    auto stepAt = [&] (int x, float rowPart)
    {
        return juce::jlimit (0, steps - 1, (int) std::floor ((((float) x - p1.x) * dx + rowPart) * perStep));
    };
    auto blendPartly = [&] (int x, int y, float rowPart)
    {
        auto colour = sheenColours[(size_t) stepAt (x, rowPart)];
        const int alpha = (int) (bodyCoverage (x, y, s) * 255.0f + 0.5f);
        if (colour.getAlpha() == 0 || alpha <= 0)
            return;
        colour.multiplyAlpha (juce::jmin (alpha, 255));
        reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->blend (colour);
    };

    // Row by row over the body's fully covered pixels, four at a time; each row's stretch of the
    // gradient is kept for the partly covered pixels after.
    sheenRows.resize ((size_t) juce::jmax (0, rowTo - rowFrom));
    for (int y = rowFrom; y < rowTo; ++y)
    {
        // Along the row the gradient runs from 0 at xa to 1 at xb.
        const float xa = p1.x - ((float) y - p1.y) * dy / dx, xb = xa + lengthSquared / dx;
        const int xFrom = (int) juce::jlimit (0.0f, (float) wide, std::floor (xa));
        const int xTo = (int) juce::jlimit (0.0f, (float) wide, std::ceil (xb));
        sheenRows[(size_t) (y - rowFrom)] = { xFrom, juce::jmax (xFrom, xTo) };
        auto* line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
        const float rowPart = ((float) y - p1.y) * dy;
        const auto* fullFrom = fullRows[0].data();
        const auto* fullTo = fullRows[1].data();
        int x = xFrom;
       #if defined (__SSE2__)
        const auto row = _mm_set1_epi32 (y), one = _mm_set1_epi32 (1);
        for (; x + 4 <= xTo; x += 4)
        {
            const auto from = _mm_sub_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (fullFrom + x)), one);
            const auto to = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (fullTo + x));
            const auto inside = _mm_and_si128 (_mm_cmpgt_epi32 (row, from), _mm_cmpgt_epi32 (to, row));
            if (_mm_movemask_epi8 (inside) == 0)
                continue;
            const auto colours = _mm_setr_epi32 ((int) sheenColours[(size_t) stepAt (x, rowPart)].getNativeARGB(),
                                                 (int) sheenColours[(size_t) stepAt (x + 1, rowPart)].getNativeARGB(),
                                                 (int) sheenColours[(size_t) stepAt (x + 2, rowPart)].getNativeARGB(),
                                                 (int) sheenColours[(size_t) stepAt (x + 3, rowPart)].getNativeARGB());
            auto* p = reinterpret_cast<__m128i*> (line + x);
            const auto d = _mm_loadu_si128 (p);
            _mm_storeu_si128 (p, _mm_or_si128 (_mm_and_si128 (inside, layerBlend::blendFour (d, colours)), _mm_andnot_si128 (inside, d)));
        }
       #endif
        for (; x < xTo; ++x)
            if (y >= fullFrom[x] && y < fullTo[x])
                line[x].blend (sheenColours[(size_t) stepAt (x, rowPart)]);
    }

    // Column by column over the body's partly covered pixels, weighted by its cover.
    for (int x = 0; x < wide; ++x)
    {
        const auto& column = bodySpans[(size_t) x];
        auto partly = [&] (int from, int to)
        {
            for (int y = from; y < to; ++y)
                if (sheenRows[(size_t) (y - rowFrom)].contains (x))
                    blendPartly (x, y, ((float) y - p1.y) * dy);
        };
        partly (column.y0, column.fullFrom);
        partly (column.fullTo, column.y1);
    }
}

// Every panel but the amp's: a faint band with a soft halo in the block's colour.
void RigVisual::paintDefault (juce::Graphics& g, float a)
{
    const auto fill = at (accent, 0.09f * a);
    const LayerBody body { fill, fill, 0.0f, nullptr, a };
    const auto halo = at (accent, 0.14f * a), line = at (accent, 0.6f * a);
    drawLayer (g, body, { { Outline::upperEdge, 5.0f, true, halo }, { Outline::lowerEdge, 5.0f, true, halo },
                          { Outline::upperEdge, 1.4f, true, line }, { Outline::lowerEdge, 1.4f, true, line } });
}
} // namespace zephrane
