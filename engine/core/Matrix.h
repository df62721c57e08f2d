#pragma once

#include "engine/core/HashCombine.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>

// An N x M matrix of T stored row after row (element (i, j) at index M*i + j), together with a hash
// of its elements that every change keeps up to date. Matrices compare equal when their hashes do,
// which lets the painter skip redundant uniform updates cheaply. A plain value type for any thread.
template<int N, int M, typename T> class Matrix
{
public:
    static constexpr int kElementCount = N * M;

    Matrix() { setIdentity(); }

    // 1 on the diagonal, 0 elsewhere.
    void setIdentity()
    {
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < M; ++j)
                m_elements[M * i + j] = (i == j) ? T(1) : T(0);
        // Every draw state starts from the identity: its hash is folded once, not per matrix.
        static const uint64_t identityHash = hashOf(m_elements);
        m_hash = identityHash;
    }

    // Assigns the elements in index order; missing ones keep their value, extra ones are ignored.
    Matrix& operator=(std::initializer_list<T> values)
    {
        int index = 0;
        for (auto it = values.begin(); it != values.end() && index < kElementCount; ++it)
            m_elements[index++] = *it;
        updateHash();
        return *this;
    }

    Matrix<M, N, T> transposed() const
    {
        Matrix<M, N, T> result;
        T elements[kElementCount];
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < M; ++j)
                elements[N * j + i] = m_elements[M * i + j];
        result.assign(elements);
        return result;
    }

    T operator()(int row, int column) const { return m_elements[M * row + column]; }
    const T* data() const { return m_elements; }
    uint64_t hash() const { return m_hash; }

    bool operator==(const Matrix& other) const { return m_hash == other.m_hash; }

    // Copies kElementCount values in index order.
    void assign(const T* values)
    {
        for (int index = 0; index < kElementCount; ++index)
            m_elements[index] = values[index];
        updateHash();
    }

private:
    // Starts from 0 and folds in each element's hash in index order; a zero element (either sign)
    // hashes to 0 so that 0.0 and -0.0 give the same matrix hash.
    static uint64_t hashOf(const T (&elements)[kElementCount])
    {
        uint64_t hash = 0;
        for (const T& element : elements)
            hash = stdext::hash_combine(hash, element == T(0) ? 0 : static_cast<uint64_t>(std::hash<T>{}(element)));
        return hash;
    }
    void updateHash() { m_hash = hashOf(m_elements); }

    T m_elements[kElementCount];
    uint64_t m_hash = 0;
};

// The ordinary product: (i, j) = sum over k of a(i, k) * b(k, j).
template<int N, int M, int K, typename T> Matrix<N, K, T> operator*(const Matrix<N, M, T>& a, const Matrix<M, K, T>& b)
{
    T elements[N * K];
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < K; ++j) {
            T sum = a(i, 0) * b(0, j);
            for (int k = 1; k < M; ++k)
                sum += a(i, k) * b(k, j);
            elements[K * i + j] = sum;
        }
    }
    Matrix<N, K, T> result;
    result.assign(elements);
    return result;
}

using Matrix3 = Matrix<3, 3, float>;

extern template class Matrix<3, 3, float>;
extern template Matrix3 operator*(const Matrix3&, const Matrix3&);

// The identity, built during static initialisation and never changed.
inline const Matrix3 DEFAULT_MATRIX3;
