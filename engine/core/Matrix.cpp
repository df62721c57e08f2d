/*
 * Emits the single 3x3 float instantiation that the header declares extern.
 */
#include "engine/core/Matrix.h"

template class Matrix<3, 3, float>;
template Matrix3 operator*(const Matrix3&, const Matrix3&);
