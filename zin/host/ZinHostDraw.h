#pragma once
// Host drawing: the draw callbacks append vertices and one draw record a draw (with its model-view,
// atlas-offset and texture matrices) to the frame's batch, which RenderFrame sends to OpenGL ES 1.1
// at the end of the runtime's render and empties. Masks are drawn into the depth buffer: a mask
// opens a level by clearing depth and writing its shape at depth 0.5 without colour; content drawn
// while a level is open is flattened to depth 0.75 and passes the greater-than test only over the
// mask. A frame past the batch's records or vertices is sent early, so nothing is lost.

#include <cstdint>

struct ZinGeoShape;
struct ZinRenderCommand;
struct ZinRenderTransform;
struct ZinColourTransformRecord;
struct ZinTextureRecord;
struct ZinHostText;

inline constexpr int32_t kZinBatchRecords = 512;
inline constexpr int32_t kZinBatchVertices = 8192;
// Outside masks every solid or bitmap-filled part moves back by the depth step; the accumulator
// stops here, inside the projection's depth range.
inline constexpr float kZinMaxDepth = 0.99f;

struct ZinBatchVertex {
    float x, y, u, v, r, g, b, a;
};

// Slots 33-36, 47, 48, 52, 53 and 62.
void ZinHostSetColourTransform(ZinColourTransformRecord* transform);
void ZinHostSetTransform(ZinRenderTransform* transform);
void ZinHostDrawShape(void* geometry, ZinRenderCommand* command);
void ZinHostDrawBitmap(float u, float v, const char* bitmapName, const char* clipPath, void* bitmapCharacter,
                       const char* instanceName, ZinRenderCommand* command);
void ZinHostRenderFrame();
// Slot 23: the host text's texture as one quad, its colour under the colour transform.
void ZinHostTextDraw(ZinHostText* text, ZinRenderCommand* command);
float ZinHostGetStageWidth();
float ZinHostGetStageHeight();
void ZinHostPushRenderFlags(const char* flags);
void ZinHostPopRenderFlags(const char* flags);

// The bitmap's quad (its geometry's first part) with the GL texture `glName`, the texture
// coordinates spanning (u, v) less a hundredth of a texel's share at each edge.
void ZinHostDrawBitmapTexture(float u, float v, const ZinGeoShape* shape, uint32_t glName, ZinRenderCommand* command);

// Empty batch, colour multipliers 1 and offsets 0, mask level 0 (InstallCallbacks: a manager starts);
// between frames of one manager the mask level is kept.
void ZinHostResetDrawing();

// For tests: the batch as it stands.
int32_t ZinHostBatchRecordCount();
int32_t ZinHostBatchVertexCount();
int32_t ZinHostMaskLevel();
const ZinBatchVertex* ZinHostBatchVertices();
