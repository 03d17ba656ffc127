#pragma once

// Blending into the rig visual's layer of device pixels: the same sums as JUCE's
// PixelARGB::multiplyAlpha and PixelARGB::blend, bit for bit, a pixel or four at a time.

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace zephrane::layerBlend
{
// A colour blended, with an alpha of 0..255, over the pixel `y` lines below `first` (lines
// `lineStride` bytes apart: a layer column, or a row with the stride of one pixel).
inline void blendOne (juce::uint8* first, size_t lineStride, int y, int alpha, juce::PixelARGB colour)
{
    if (alpha <= 0)
        return;
    colour.multiplyAlpha (juce::jmin (alpha, 255));
    reinterpret_cast<juce::PixelARGB*> (first + (size_t) y * lineStride)->blend (colour);
}

#if defined (__SSE2__)
// The colour's components spread to 16 bits.
inline __m128i spreadColour (juce::PixelARGB colour)
{
    return _mm_unpacklo_epi8 (_mm_set1_epi32 ((int) colour.getNativeARGB()), _mm_setzero_si128());
}

// 256 less the alpha, in each component's lane of two spread pixels.
inline __m128i keptShares (__m128i spread)
{
    return _mm_sub_epi16 (_mm_set1_epi16 (256), _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (spread, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3)));
}

// Two spread colours blended over two spread pixels.
inline __m128i blendSpread (__m128i source, __m128i pixels)
{
    return _mm_add_epi16 (source, _mm_srli_epi16 (_mm_mullo_epi16 (pixels, keptShares (source)), 8));
}

// Four colours (premultiplied, as the pixels are) blended over four pixels.
inline __m128i blendFour (__m128i pixels, __m128i colours)
{
    const auto zero = _mm_setzero_si128();
    return _mm_packus_epi16 (blendSpread (_mm_unpacklo_epi8 (colours, zero), _mm_unpacklo_epi8 (pixels, zero)),
                             blendSpread (_mm_unpackhi_epi8 (colours, zero), _mm_unpackhi_epi8 (pixels, zero)));
}

// Four pixels blended with colours (spread, two in each half) weighted by alphas in four lanes
// (at least 0; more than 255 counts as 255), as blendOne blends each.
inline __m128i blendWeighted (__m128i pixels, __m128i alphas, __m128i sourceLow, __m128i sourceHigh)
{
    const auto multiplier = _mm_add_epi16 (_mm_min_epi16 (_mm_packs_epi32 (alphas, alphas), _mm_set1_epi16 (255)), _mm_set1_epi16 (1));
    const auto pairs = _mm_unpacklo_epi16 (multiplier, multiplier);
    sourceLow = _mm_srli_epi16 (_mm_mullo_epi16 (sourceLow, _mm_unpacklo_epi32 (pairs, pairs)), 8);
    sourceHigh = _mm_srli_epi16 (_mm_mullo_epi16 (sourceHigh, _mm_unpackhi_epi32 (pairs, pairs)), 8);
    const auto zero = _mm_setzero_si128();
    return _mm_packus_epi16 (blendSpread (sourceLow, _mm_unpacklo_epi8 (pixels, zero)), blendSpread (sourceHigh, _mm_unpackhi_epi8 (pixels, zero)));
}

// blendOne for four pixels from y on, their alphas in four lanes and the colour spread.
inline void blendFourAt (juce::uint8* first, size_t lineStride, int y, __m128i alphas, __m128i source)
{
    int* p[4];
    for (int i = 0; i < 4; ++i)
        p[i] = reinterpret_cast<int*> (first + (size_t) (y + i) * lineStride);
    const auto blended = blendWeighted (_mm_setr_epi32 (*p[0], *p[1], *p[2], *p[3]), alphas, source, source);
    *p[0] = _mm_cvtsi128_si32 (blended);
    *p[1] = _mm_cvtsi128_si32 (_mm_srli_si128 (blended, 4));
    *p[2] = _mm_cvtsi128_si32 (_mm_srli_si128 (blended, 8));
    *p[3] = _mm_cvtsi128_si32 (_mm_srli_si128 (blended, 12));
}
#endif

// A colour blended over the pixels from `from` to `to` of a line of pixels (as blendOne),
// pixel y weighted by alphas[y - from] (0..255), four at a time.
inline void blendAlong (juce::uint8* first, size_t lineStride, int from, int to, const std::int32_t* alphas, juce::PixelARGB colour)
{
    int y = from;
   #if defined (__SSE2__)
    const auto source = spreadColour (colour);
    for (; y + 4 <= to; y += 4)
        blendFourAt (first, lineStride, y, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (alphas + (y - from))), source);
   #endif
    for (; y < to; ++y)
        blendOne (first, lineStride, y, alphas[y - from], colour);
}
} // namespace zephrane::layerBlend
