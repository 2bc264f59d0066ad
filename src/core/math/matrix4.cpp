// The 4x4 product (four broadcasts and four multiply-adds per output row) and
// the cofactor inverse over twelve 2x2 minors.
#include "core/math/matrix4.h"

#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace kel {

// Nine rotation floats are spread over rows of four; the fourth column (0, 0, 0, 1) keeps w at 1
// when a point is multiplied.
void Matrix4::FromRotationAndPosition(Matrix4& out, const Matrix3& r, const Vec3f& p) {
    const float* e = r.m;
    out = Matrix4{{e[0], e[1], e[2], 0, e[3], e[4], e[5], 0, e[6], e[7], e[8], 0, p.x, p.y, p.z, 1}};
}

void Matrix4Multiply(Matrix4& out, const Matrix4& a, const Matrix4& b) {
#if defined(__SSE__)
    // The aligned loads and stores fault on an address that is not a multiple of 16, so matrices
    // in raw storage must keep the alignment of the type.
    const __m128 b0 = _mm_load_ps(b.m), b1 = _mm_load_ps(b.m + 4);
    const __m128 b2 = _mm_load_ps(b.m + 8), b3 = _mm_load_ps(b.m + 12);
    __m128 rows[4];
    for (int i = 0; i < 4; ++i) {
        const __m128 ai = _mm_load_ps(a.m + 4 * i);
        // Row i of the product is the sum of b's four rows weighted by the four elements of a's
        // row i; the shuffle copies one weight into all four lanes.
        __m128 r = _mm_mul_ps(_mm_shuffle_ps(ai, ai, _MM_SHUFFLE(0, 0, 0, 0)), b0);
        r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(ai, ai, _MM_SHUFFLE(1, 1, 1, 1)), b1));
        r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(ai, ai, _MM_SHUFFLE(2, 2, 2, 2)), b2));
        rows[i] = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(ai, ai, _MM_SHUFFLE(3, 3, 3, 3)), b3));
    }
    // Stored only after the last row is computed, because out may be a and its later rows are
    // still read in the loop above.
    for (int i = 0; i < 4; ++i) _mm_store_ps(out.m + 4 * i, rows[i]);
#else
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            r.m[4 * i + c] = a.m[4 * i] * b.m[c] + a.m[4 * i + 1] * b.m[4 + c] + a.m[4 * i + 2] * b.m[8 + c] +
                             a.m[4 * i + 3] * b.m[12 + c];
    out = r;
#endif
}

void Matrix4Invert(Matrix4& mat, float* detOut) {
    // Points into mat itself, so the inverse is built in a separate matrix and assigned at the
    // end; writing in place would spoil elements still to be read.
    const float* m = mat.m;
    // Minors of the first two rows and of the last two.
    const float s0 = m[0] * m[5] - m[4] * m[1];
    // s0 to s5 and c0 to c5 take the column pairs in the same order: 01, 02, 03, 12, 13, 23.
    const float s1 = m[0] * m[6] - m[4] * m[2];
    const float s2 = m[0] * m[7] - m[4] * m[3];
    const float s3 = m[1] * m[6] - m[5] * m[2];
    const float s4 = m[1] * m[7] - m[5] * m[3];
    const float s5 = m[2] * m[7] - m[6] * m[3];
    const float c0 = m[8] * m[13] - m[12] * m[9];
    const float c1 = m[8] * m[14] - m[12] * m[10];
    const float c2 = m[8] * m[15] - m[12] * m[11];
    const float c3 = m[9] * m[14] - m[13] * m[10];
    const float c4 = m[9] * m[15] - m[13] * m[11];
    const float c5 = m[10] * m[15] - m[14] * m[11];

    // Each minor of the upper rows meets the one from the complementary columns below. For the
    // diagonal 2, 4, 5, 1 only s0 = 8 and c5 = 5 remain, so the determinant is 40 and r.m[0]
    // becomes 4 x 5 / 40 = 0.5.
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (detOut) *detOut = det;
    // The test is for exactly 0, with no tolerance: a nearly singular matrix is still inverted and
    // can give very large elements. Callers that care should look at the determinant.
    if (det == 0.0f || std::isnan(det)) return;
    const float inv = 1.0f / det;

    Matrix4 r;
    r.m[0] = (m[5] * c5 - m[6] * c4 + m[7] * c3) * inv;
    r.m[1] = (-m[1] * c5 + m[2] * c4 - m[3] * c3) * inv;
    r.m[2] = (m[13] * s5 - m[14] * s4 + m[15] * s3) * inv;
    r.m[3] = (-m[9] * s5 + m[10] * s4 - m[11] * s3) * inv;
    r.m[4] = (-m[4] * c5 + m[6] * c2 - m[7] * c1) * inv;
    r.m[5] = (m[0] * c5 - m[2] * c2 + m[3] * c1) * inv;
    r.m[6] = (-m[12] * s5 + m[14] * s2 - m[15] * s1) * inv;
    r.m[7] = (m[8] * s5 - m[10] * s2 + m[11] * s1) * inv;
    r.m[8] = (m[4] * c4 - m[5] * c2 + m[7] * c0) * inv;
    r.m[9] = (-m[0] * c4 + m[1] * c2 - m[3] * c0) * inv;
    r.m[10] = (m[12] * s4 - m[13] * s2 + m[15] * s0) * inv;
    r.m[11] = (-m[8] * s4 + m[9] * s2 - m[11] * s0) * inv;
    r.m[12] = (-m[4] * c3 + m[5] * c1 - m[6] * c0) * inv;
    r.m[13] = (m[0] * c3 - m[1] * c1 + m[2] * c0) * inv;
    r.m[14] = (-m[12] * s3 + m[13] * s1 - m[14] * s0) * inv;
    r.m[15] = (m[8] * s3 - m[9] * s1 + m[10] * s0) * inv;
    mat = r;
}

}  // namespace kel
