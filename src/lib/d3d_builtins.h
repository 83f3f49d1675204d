// The "3D.." family: 3-D mode and render state, primitives and shapes, projections, the world
// transform and its stack, lights, matrices, frustum planes and models.
#pragma once

void InitD3DFunctions();

// The six frustum planes (a, b, c, d) of the last frustum_build; all zero before the first.
struct FrustumState {
  float planes[6][4] = {};
};
FrustumState& D3D_Frustum();
