// The body both vector paths share, included only by the files that are
// built with SSSE3 or AVX2 enabled; everything here has internal linkage so
// the two builds never get merged by the linker.
//
// With C = Y - 16, D = U - 128, E = V - 128 the fixed-point BT.601 sums
// (see yuyv_to_bgr.cpp) are split so every intermediate fits in 16 bits:
//   R = C + E  + ((42C + 153E + 128) >> 8)
//   G = C - E  + ((42C - 100D + 48E + 128) >> 8)
//   B = C + 2D + ((42C + 4D + 128) >> 8)
// (298 = 256 + 42, 409 = 256 + 153, -208 = -256 + 48, 516 = 512 + 4), which
// gives exactly the scalar result.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace {

// Sixteen B, G and R bytes to 48 bytes of B,G,R triplets.
inline void StoreBgr16(__m128i b, __m128i g, __m128i r, std::uint8_t* out) {
  const __m128i b0 = _mm_setr_epi8(0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5);
  const __m128i g0 = _mm_setr_epi8(-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1);
  const __m128i r0 = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
  const __m128i b1 = _mm_setr_epi8(-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1);
  const __m128i g1 = _mm_setr_epi8(5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10);
  const __m128i r1 = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1);
  const __m128i b2 = _mm_setr_epi8(-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1);
  const __m128i g2 = _mm_setr_epi8(-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1);
  const __m128i r2 = _mm_setr_epi8(10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15);
  auto mix = [](__m128i x, __m128i mx, __m128i y, __m128i my, __m128i z, __m128i mz) {
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(x, mx), _mm_shuffle_epi8(y, my)),
                        _mm_shuffle_epi8(z, mz));
  };
  auto* o = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(o, mix(b, b0, g, g0, r, r0));
  _mm_storeu_si128(o + 1, mix(b, b1, g, g1, r, r1));
  _mm_storeu_si128(o + 2, mix(b, b2, g, g2, r, r2));
}

// `Ops` wraps one register width's intrinsics. From two loads of YUYV
// (a = first half of the pixels, b = second half) it makes the B, G and R
// bytes of every pixel, in the lane order the width's packing gives.
template <class Ops>
struct YuyvStep {
  using V = typename Ops::V;
  V b8, g8, r8;

  YuyvStep(V a, V b) {
    const V lo_byte = Ops::Set16(0x00FF);
    const V k16 = Ops::Set16(16), k128 = Ops::Set16(128);
    const V ya = Ops::Sub(Ops::And(a, lo_byte), k16);
    const V yb = Ops::Sub(Ops::And(b, lo_byte), k16);
    const V uv = Ops::PackUs(Ops::Srli8(a), Ops::Srli8(b));
    const V d = Ops::Sub(Ops::And(uv, lo_byte), k128);
    const V e = Ops::Sub(Ops::Srli8(uv), k128);

    // Per pair: the whole part and the 1/256 part (with rounding) of each
    // channel's chroma term.
    const V r_whole = e;
    const V g_whole = Ops::Sub(Ops::Zero(), e);
    const V b_whole = Ops::Add(d, d);
    const V r_frac = Ops::Add(Ops::Mul(e, Ops::Set16(153)), k128);
    const V g_frac =
        Ops::Add(Ops::Sub(Ops::Mul(e, Ops::Set16(48)), Ops::Mul(d, Ops::Set16(100))), k128);
    const V b_frac = Ops::Add(Ops::Slli2(d), k128);

    V ra, ga, ba, rb, gb, bb;
    Half(ya, Ops::DupLo(r_whole), Ops::DupLo(g_whole), Ops::DupLo(b_whole), Ops::DupLo(r_frac),
         Ops::DupLo(g_frac), Ops::DupLo(b_frac), ra, ga, ba);
    Half(yb, Ops::DupHi(r_whole), Ops::DupHi(g_whole), Ops::DupHi(b_whole), Ops::DupHi(r_frac),
         Ops::DupHi(g_frac), Ops::DupHi(b_frac), rb, gb, bb);
    r8 = Ops::PackUs(ra, rb);
    g8 = Ops::PackUs(ga, gb);
    b8 = Ops::PackUs(ba, bb);
  }

  static V Channel(V c, V c42, V whole, V frac) {
    return Ops::Add(Ops::Add(c, whole), Ops::Srai8(Ops::Add(c42, frac)));
  }
  static void Half(V c, V rw, V gw, V bw, V rf, V gf, V bf, V& r, V& g, V& b) {
    const V c42 = Ops::Mul(c, Ops::Set16(42));
    r = Channel(c, c42, rw, rf);
    g = Channel(c, c42, gw, gf);
    b = Channel(c, c42, bw, bf);
  }
};

}  // namespace
