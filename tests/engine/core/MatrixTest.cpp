/*
 * Checks 3x3 matrix arithmetic together with the link between equality and hashing: matrices that
 * compare equal must hash equal, however they were built. Matrices are filled by assigning nine
 * floats row by row, then compared element by element or through hash() and ==. The tests share no
 * state, as sample() returns a fresh matrix on each call.
 */
#include "engine/core/Matrix.h"

#include <gtest/gtest.h>

namespace {

Matrix3 sample()
{
    Matrix3 matrix;
    // The nine values all differ, so a swapped row and column or a wrong index shows up in the
    // comparisons.
    matrix = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.5f};
    return matrix;
}

void expectSameElements(const Matrix3& a, const Matrix3& b)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(a(i, j), b(i, j)) << "element " << i << ", " << j;
}

TEST(Matrix, HashFoldsElementHashesInIndexOrder)
{
    const Matrix3 matrix = sample();
    uint64_t expected = 0;
    for (int index = 0; index < 9; ++index) {
        const float element = matrix.data()[index];
        // Both 0.0f and -0.0f compare equal to 0.0f, so either one contributes 0 to the fold.
        const uint64_t elementHash = element == 0.0f ? 0 : std::hash<float>{}(element);
        expected ^= elementHash + 0x9E3779B9u + (expected << 6) + (expected >> 2);
    }
    EXPECT_EQ(matrix.hash(), expected);
}

TEST(Matrix, IdentityFormsShareOneHash)
{
    Matrix3 assigned;
    // Starting unequal to the identity proves that the next assignment replaces the old elements
    // for == and hash() alike.
    assigned = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f};
    EXPECT_FALSE(assigned == DEFAULT_MATRIX3);
    assigned = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    Matrix3 reset = sample();
    reset.setIdentity();

    for (const Matrix3& identity : {assigned, reset, DEFAULT_MATRIX3.transposed(), Matrix3()}) {
        EXPECT_EQ(identity.hash(), DEFAULT_MATRIX3.hash());
        EXPECT_TRUE(identity == DEFAULT_MATRIX3);
    }
}

TEST(Matrix, NegativeZeroHashesLikeZero)
{
    Matrix3 positive;
    positive = {1.0f, 0.0f, 2.0f, 0.0f, 1.0f, 0.0f, 0.0f, 3.0f, 1.0f};
    Matrix3 negative;
    negative = {1.0f, -0.0f, 2.0f, 0.0f, 1.0f, -0.0f, -0.0f, 3.0f, 1.0f};
    EXPECT_EQ(positive.hash(), negative.hash());
    EXPECT_TRUE(positive == negative);
}

TEST(Matrix, TransposeSwapsRowsAndColumns)
{
    const Matrix3 matrix = sample();
    const Matrix3 transposed = matrix.transposed();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(transposed(i, j), matrix(j, i));
    EXPECT_FALSE(transposed == matrix);
    EXPECT_TRUE(transposed.transposed() == matrix);
}

TEST(Matrix, ProductIsRowByColumn)
{
    const Matrix3 a = sample();
    Matrix3 b;
    b = {0.0f, 1.0f, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f};
    const Matrix3 product = a * b;
    Matrix3 expected;
    expected = {4.0f, 1.0f, 9.0f, 10.0f, 4.0f, 18.0f, 16.0f, 7.0f, 28.5f};
    expectSameElements(product, expected);
    EXPECT_EQ(product.hash(), expected.hash());
    // The order of the factors matters: the first row of b * a is 4, 5, 6, that of a * b is 4, 1,
    // 9.
    EXPECT_FALSE(b * a == product);
}

TEST(Matrix, IdentityIsNeutralOnEitherSide)
{
    const Matrix3 matrix = sample();
    for (const Matrix3& product : {matrix * DEFAULT_MATRIX3, DEFAULT_MATRIX3 * matrix}) {
        expectSameElements(product, matrix);
        EXPECT_EQ(product.hash(), matrix.hash());
    }
}

} // namespace
