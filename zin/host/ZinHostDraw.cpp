/*
 * Turns the runtime's draw calls into a batch of coloured, optionally textured vertices and sends
 * it through OpenGL ES 1.1. A draw builds its matrices and record in a Shared, calls Reserve for
 * room, pushes its vertices and then calls Commit, which makes them a record. ZinHostRenderFrame
 * sends the records in the order they were committed and empties the batch. The batch, colour
 * transform and mask level are shared by the whole file without a lock, so calls must not overlap.
 * The mask level moves when a mask record is sent, not when it is queued.
 */
#include "zin/host/ZinHostDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/IOpenGLES11.h"
#include "zin/display/ZinRender.h"
#include "zin/host/ZinHostState.h"
#include "zin/host/ZinHostText.h"
#include "zin/host/ZinMovieContext.h"
#include "zin/vm/ZinHostCallbacks.h"

namespace {

// One glDrawArrays call. Its matrices sit at the same index in gModelView, gAtlasOffset and
// gTextureMatrix. No start vertex is kept: the send adds up the counts of the records before it,
// so records must be committed in the order their vertices were pushed.
struct DrawRecord {
    bool mTextured;
    uint32_t mGlName;                  // when textured and not through a record
    const ZinTextureRecord* mTexture;  // when mTextureIsRecord
    int32_t mMaskOperation;
    uint32_t mVertexCount;
    uint32_t mPrimitive;
    uint8_t mIsMask;
    uint8_t mBlend;
    uint8_t mTextureIsRecord;
};

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Whole triangles (and the lines' element triples) per record when a part is split.
constexpr uint32_t kChunkVertices = kZinBatchVertices / 3 * 3;

ZinBatchVertex gVertices[kZinBatchVertices];
int32_t gVertexCount = 0;
DrawRecord gRecords[kZinBatchRecords];
float gModelView[kZinBatchRecords][16];
float gAtlasOffset[kZinBatchRecords][16];
float gTextureMatrix[kZinBatchRecords][16];
int32_t gRecordCount = 0;
int32_t gMaskLevel = 0;

// Multipliers and offsets: alpha, red, green, blue.
float gMultiply[4] = {1, 1, 1, 1};
float gOffset[4] = {0, 0, 0, 0};

struct Rgba {
    float r, g, b, a;
};

// Splits 0xAARRGGBB into alpha, red, green, blue from 0 to 1: 0x80FF0000 gives 128/255 = 0.502, 1,
// 0, 0.
void Unpack(uint32_t word, float out[4]) {
    out[0] = float(word >> 24) / 255.0f;
    out[1] = float((word >> 16) & 0xFF) / 255.0f;
    out[2] = float((word >> 8) & 0xFF) / 255.0f;
    out[3] = float(word & 0xFF) / 255.0f;
}

void SetColourWords(uint32_t multiply, uint32_t add) {
    Unpack(multiply, gMultiply);
    Unpack(add, gOffset);
}

Rgba Colour(uint32_t c, bool offsets) {
    float in[4];
    Unpack(c, in);
    Rgba out{in[1] * gMultiply[1], in[2] * gMultiply[2], in[3] * gMultiply[3], in[0] * gMultiply[0]};
    if (offsets) {
        out.r += gOffset[1];
        out.g += gOffset[2];
        out.b += gOffset[3];
        out.a += gOffset[0];
    }
    return out;
}

void ModelView(float out[16], const ZinRenderCommand& command) {
    std::memcpy(out, command.mMatrix, sizeof(float) * 16);
    out[3] = out[7] = out[11] = 0.0f;
    out[15] = 1.0f;
}

// The next z translation of a solid or bitmap-filled part, kept inside the depth range.
float NextDepth() {
    // Returns the depth before the step: at 0.2 with a step of 0.1 the part gets z -0.2 and the
    // next one -0.3. Once the cap is reached, later parts share z -0.99.
    const float z = -gZinHostState.mDepth;
    gZinHostState.mDepth = std::min(gZinHostState.mDepth + gZinHostState.mDepthStep, kZinMaxDepth);
    return z;
}

// Room for a record of `count` vertices: a full batch is sent first. The record's index.
int32_t Reserve(uint32_t count) {
    // Call this before the first Push, as a send sets gVertexCount back to 0. With 8190 vertices
    // waiting, 4 more make 8194 > 8192, so the batch goes out and the index returned is 0. A count
    // above 8192 would not fit even an empty batch.
    if (gRecordCount >= kZinBatchRecords || uint32_t(gVertexCount) + count > uint32_t(kZinBatchVertices)) {
        ZinHostRenderFrame();
    }
    return gRecordCount;
}

ZinBatchVertex* Push(float x, float y, const Rgba& c) {
    ZinBatchVertex* v = &gVertices[gVertexCount++];
    *v = {x, y, 0.0f, 0.0f, c.r, c.g, c.b, c.a};
    return v;
}

struct Shared {
    float mModelView[16];
    float mAtlasOffset[16];
    float mTexture[16];
    DrawRecord mRecord;
};

void Commit(int32_t i, const Shared& s, uint32_t count) {
    std::memcpy(gModelView[i], s.mModelView, sizeof(s.mModelView));
    std::memcpy(gAtlasOffset[i], s.mAtlasOffset, sizeof(s.mAtlasOffset));
    std::memcpy(gTextureMatrix[i], s.mTexture, sizeof(s.mTexture));
    gRecords[i] = s.mRecord;
    gRecords[i].mVertexCount = count;
    gRecordCount = i + 1;
}

// The part's vertices in records of whole triangles; with `texel` each vertex's position is also
// its texture coordinate.
void EmitVertices(const ZinGeoPart& part, const Shared& s, const Rgba& colour, bool texel) {
    const uint64_t total = uint64_t(part.mCount) * 3;
    for (uint64_t first = 0; first < total;) {
        // kChunkVertices is 8192 / 3 * 3 = 8190, so 3000 triangles (9000 vertices) go out as 8190
        // and then 810, and no triangle is cut in two.
        const uint32_t count = uint32_t(std::min<uint64_t>(total - first, kChunkVertices));
        const int32_t i = Reserve(count);
        for (uint32_t k = 0; k < count; ++k) {
            const float* p = part.mVertices + 2 * (first + k);
            ZinBatchVertex* v = Push(p[0], p[1], colour);
            if (texel) {
                v->u = p[0];
                v->v = p[1];
            }
        }
        Commit(i, s, count);
        first += count;
    }
}

Shared Base(const ZinRenderCommand& command) {
    Shared s{};
    ModelView(s.mModelView, command);
    std::memcpy(s.mAtlasOffset, kIdentity, sizeof(kIdentity));
    std::memcpy(s.mTexture, kIdentity, sizeof(kIdentity));
    return s;
}

// Handles the part in one of three ways: as a mask, as a solid or lines in one colour, or as a
// bitmap fill. Outside masks, a part with alpha 0 or a fill without a texture returns before
// NextDepth, so it uses up no depth step.
void DrawPart(const ZinGeoPart& part, const ZinRenderCommand& command) {
    Shared s = Base(command);
    const bool filled = part.mKind == kZinGeoBitmap || part.mKind == kZinGeoBitmapAlt;
    if (part.mKind != kZinGeoLines && part.mKind != kZinGeoSolid && !filled) return;
    // A mask only needs its shape in the depth buffer, so the part's colour and texture are
    // ignored, even for a bitmap fill: its whole geometry masks, transparent pixels included.
    if (command.mMaskMode != 0) {
        const Rgba white{1, 1, 1, 1};
        s.mRecord = {false, 0, nullptr, command.mMaskMode, 0, GL_TRIANGLES, 1, 0, 0};
        if (part.mKind == kZinGeoLines) {
            s.mRecord.mPrimitive = GL_LINES;
            EmitVertices(part, s, white, false);
            return;
        }
        s.mModelView[14] = NextDepth();
        if (part.mCount == 2) {
            // A quad: one strip of its vertices 1, 2, 0 and 4.
            s.mRecord.mPrimitive = GL_TRIANGLE_STRIP;
            const int32_t i = Reserve(4);
            // The strip makes triangles 1, 2, 0 and 2, 0, 4, which is the same quad only if the
            // part's two triangles share the edge from 0 to 2 and vertex 4 is the fourth corner.
            for (int k : {1, 2, 0, 4}) Push(part.mVertices[2 * k], part.mVertices[2 * k + 1], white);
            Commit(i, s, 4);
            return;
        }
        EmitVertices(part, s, white, false);
        return;
    }
    if (!filled) {
        const Rgba colour = Colour(part.mColour, true);
        if (colour.a == 0.0f) return;
        s.mRecord = {false, 0, nullptr, 0, 0, part.mKind == kZinGeoLines ? uint32_t(GL_LINES) : uint32_t(GL_TRIANGLES), 0,
                     uint8_t(colour.a != 1.0f), 0};
        if (part.mKind == kZinGeoSolid) s.mModelView[14] = NextDepth();
        EmitVertices(part, s, colour, false);
        return;
    }
    const ZinTextureRecord* texture = part.mTexture;
    if (!texture) return;
    // Bitmap fills take the multipliers but not the offsets.
    const Rgba colour = Colour(part.mColour, false);
    if (colour.a == 0.0f) return;
    s.mModelView[14] = NextDepth();
    std::memcpy(s.mTexture, part.mMatrix, sizeof(s.mTexture));
    if (texture->mDictionary && texture->mAtlasWidth && texture->mAtlasHeight) {
        // Moves the coordinates to the image's place in its atlas: x 256 in an atlas 1024 wide
        // adds 0.25. Slots 12 and 13 are the translation of a column-major matrix.
        s.mAtlasOffset[12] = float(texture->mDictionary->mX) / float(texture->mAtlasWidth);
        s.mAtlasOffset[13] = float(texture->mDictionary->mY) / float(texture->mAtlasHeight);
    }
    // The record keeps the texture's pointer, and its GL name is read at the send, so the
    // ZinTextureRecord must live until then.
    s.mRecord = {true, 0, texture, 0, 0, GL_TRIANGLES, 0, 1, 1};
    EmitVertices(part, s, colour, true);
}

// Window pixels (x right, y up) a mask may have written; `whole` when unknown.
struct PixelBox {
    bool whole = true;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 past the box
};

// The box of a mask record's vertices through its model-view and the host's projection, a pixel
// wider on each side; whole unless the host's frame (viewport and projection) is open.
PixelBox MaskBox(int32_t first, uint32_t count, const float* m) {
    const ZinHostState& s = gZinHostState;
    PixelBox box;
    if (!s.mFrameOpen || count == 0 || s.mScreenWidth <= 0 || s.mScreenHeight <= 0) return box;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const ZinBatchVertex& v = gVertices[first + int32_t(k)];
        const float x = (m[0] * v.x + m[4] * v.y + m[12]) * s.mScaleX;
        // Window y runs upwards while the movie's runs down, hence the subtraction: at height 600
        // and scale 1, y 100 becomes 500.
        const float y = float(s.mScreenHeight) - (m[1] * v.x + m[5] * v.y + m[13]) * s.mScaleY;
        if (!std::isfinite(x) || !std::isfinite(y)) return box;
        if (k == 0 || x < minX) minX = x;
        if (k == 0 || x > maxX) maxX = x;
        if (k == 0 || y < minY) minY = y;
        if (k == 0 || y > maxY) maxY = y;
    }
    // Clamped while still a float, because converting an out-of-range float to int32_t is
    // undefined.
    auto clampX = [&](float v) { return int32_t(std::clamp(v, 0.0f, float(s.mScreenWidth))); };
    auto clampY = [&](float v) { return int32_t(std::clamp(v, 0.0f, float(s.mScreenHeight))); };
    box.whole = false;
    // A mask from 10.4 to 20.2 gives x0 = 10 - 1 = 9 and x1 = 21 + 1 = 22. One far off the screen
    // ends up with an empty box.
    box.x0 = clampX(std::floor(minX) - 1);
    box.y0 = clampY(std::floor(minY) - 1);
    box.x1 = clampX(std::ceil(maxX) + 1);
    box.y1 = clampY(std::ceil(maxY) + 1);
    return box;
}

// glClear obeys both the depth mask and the scissor, so depth writes must be on when this is
// called, and the scissor is switched off again or it would cut the draws that follow.
void ClearMaskDepth(QZ::Graphics::IOpenGLES11& gl, const PixelBox& dirty) {
    gl.glClearDepthf(1.0f);
    if (dirty.whole) {
        gl.glClear(GL_DEPTH_BUFFER_BIT);
        return;
    }
    if (dirty.x1 <= dirty.x0 || dirty.y1 <= dirty.y0) return;
    gl.glEnable(GL_SCISSOR_TEST);
    gl.glScissor(dirty.x0, dirty.y0, dirty.x1 - dirty.x0, dirty.y1 - dirty.y0);
    gl.glClear(GL_DEPTH_BUFFER_BIT);
    gl.glDisable(GL_SCISSOR_TEST);
}

}  // namespace

void ZinHostSetColourTransform(ZinColourTransformRecord* transform) {
    if (!transform) return;
    uint32_t words[2];
    std::memcpy(words, transform, sizeof(words));
    SetColourWords(words[0], words[1]);
}

void ZinHostSetTransform(ZinRenderTransform*) {}

void ZinHostDrawShape(void* geometry, ZinRenderCommand* command) {
    const auto* shape = static_cast<const ZinGeoShape*>(geometry);
    if (!shape || !command) return;
    SetColourWords(command->mMultiply, command->mAdd);
    for (uint32_t p = 0; p < shape->mPartCount; ++p) DrawPart(shape->mParts[p], *command);
}

void ZinHostDrawBitmapTexture(float u, float v, const ZinGeoShape* shape, uint32_t glName, ZinRenderCommand* command) {
    if (!shape || !command || shape->mPartCount < 1) return;
    const ZinGeoPart& part = shape->mParts[0];
    if (part.mCount < 2) return;  // the quad's corners are vertices 0, 1, 2 and 4
    const Rgba colour = Colour(part.mColour, false);
    if (colour.a == 0.0f) return;
    Shared s = Base(*command);
    s.mRecord = {true, glName, nullptr, 0, 0, GL_TRIANGLE_STRIP, 0, 1, 0};
    const float* p = part.mVertices;
    const float corners[4][2] = {{p[2], p[3]}, {p[4], p[5]}, {0.0f, p[1]}, {p[8], p[9]}};
    // Pulls the edges in slightly: u = 0.5 gives du = 0.01 / 0.5 = 0.02, so the quad samples from
    // 0.02 to 0.48. A zero span gets no inset instead of a division by zero.
    const float du = u != 0.0f ? 0.01f / u : 0.0f, dv = v != 0.0f ? 0.01f / v : 0.0f;
    const float texels[4][2] = {{du, dv}, {u - du, dv}, {du, v - dv}, {u - du, v - dv}};
    const int32_t i = Reserve(4);
    for (int k = 0; k < 4; ++k) {
        ZinBatchVertex* vertex = Push(corners[k][0], corners[k][1], colour);
        vertex->u = texels[k][0];
        vertex->v = texels[k][1];
    }
    Commit(i, s, 4);
}

void ZinHostDrawBitmap(float u, float v, const char*, const char*, void* bitmapCharacter, const char*,
                       ZinRenderCommand* command) {
    const auto* shape = static_cast<const ZinGeoShape*>(bitmapCharacter);
    if (!shape || shape->mPartCount < 1 || !shape->mParts[0].mTexture) return;
    ZinHostDrawBitmapTexture(u, v, shape, shape->mParts[0].mTexture->mGlName, command);
}

void ZinHostTextDraw(ZinHostText* text, ZinRenderCommand* command) {
    if (!ZinHostTextIsLive(text) || !command || !text->mGlName || text->mTextureWidth <= 0 || text->mTextureHeight <= 0) {
        return;
    }
    // Only the transform decides alpha: the text colour's own top byte is overwritten with FF
    // below, so its alpha counts for nothing.
    const float alpha = gMultiply[0] + gOffset[0];
    if (alpha == 0.0f) return;
    Rgba colour = Colour(text->mColour | 0xFF000000u, true);
    colour.a = alpha;
    Shared s = Base(*command);
    s.mModelView[12] = std::trunc(s.mModelView[12]);
    s.mModelView[13] = std::trunc(s.mModelView[13]);
    s.mRecord = {true, text->mGlName, nullptr, 0, 0, GL_TRIANGLE_STRIP, 0, 1, 0};
    const float u = (text->mX1 - text->mX0) * kZinTextScale / text->mTextureWidth;
    const float v = (text->mY1 - text->mY0) * kZinTextScale / text->mTextureHeight;
    // The strip faces the viewer under the y-down projection: bottom edge first.
    const float corners[4][4] = {{text->mX0, text->mY1, 0, v},
                                 {text->mX1, text->mY1, u, v},
                                 {text->mX0, text->mY0, 0, 0},
                                 {text->mX1, text->mY0, u, 0}};
    const int32_t i = Reserve(4);
    for (const auto& c : corners) {
        ZinBatchVertex* vertex = Push(c[0], c[1], colour);
        vertex->u = c[2];
        vertex->v = c[3];
    }
    Commit(i, s, 4);
}

// Also called by Reserve in mid-frame, so it must leave a state from which drawing can go on: the
// mask level carries over, but the depth bookkeeping below starts afresh in each call.
void ZinHostRenderFrame() {
    QZ::Graphics::IOpenGLES11* gl = gZinHostGraphics;
    if (gRecordCount == 0 || !gl) {
        gRecordCount = 0;
        gVertexCount = 0;
        return;
    }
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glEnable(GL_TEXTURE_2D);
    // The three pointers step through gVertices 32 bytes at a time. The client arrays must already
    // be enabled and no buffer object bound, or GL would take the addresses as offsets.
    gl->glVertexPointer(2, GL_FLOAT, sizeof(ZinBatchVertex), &gVertices[0].x);
    gl->glTexCoordPointer(2, GL_FLOAT, sizeof(ZinBatchVertex), &gVertices[0].u);
    gl->glColorPointer(4, GL_FLOAT, sizeof(ZinBatchVertex), &gVertices[0].r);
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glPushMatrix();
    gl->glEnable(GL_BLEND);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // Only masks write depth: after the first clear of this call, the depth that is not 1 lies in
    // the last mask's box.
    PixelBox dirty;
    uint8_t previousBlend = 1;
    int64_t previousTexture = -1;
    bool texturing = true;
    int32_t first = 0;
    // The depth and colour-write state each record needs, sent only when it changes.
    struct {
        // -1 here and 0 for the function match no real state, so the first record sends all four
        // settings whatever GL held before.
        int8_t depthMask = -1, depthTest = -1, colourMask = -1;
        GLenum depthFunc = 0;
    } sent;
    auto depthState = [&](bool mask, bool test, bool colour, GLenum func) {
        if (sent.depthMask != int8_t(mask)) gl->glDepthMask(mask ? GL_TRUE : GL_FALSE);
        if (sent.depthTest != int8_t(test)) {
            if (test) {
                gl->glEnable(GL_DEPTH_TEST);
            } else {
                gl->glDisable(GL_DEPTH_TEST);
            }
        }
        if (sent.colourMask != int8_t(colour)) {
            const GLboolean c = colour ? GL_TRUE : GL_FALSE;
            gl->glColorMask(c, c, c, c);
        }
        if (sent.depthFunc != func) gl->glDepthFunc(func);
        sent.depthMask = int8_t(mask);
        sent.depthTest = int8_t(test);
        sent.colourMask = int8_t(colour);
        sent.depthFunc = func;
    };
    for (int32_t i = 0; i < gRecordCount; ++i) {
        const DrawRecord& r = gRecords[i];
        if (r.mBlend != previousBlend) {
            if (r.mBlend) {
                gl->glEnable(GL_BLEND);
                gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            } else {
                gl->glDisable(GL_BLEND);
            }
        }
        if (r.mIsMask) {
            // A mask opens or closes a level: depth cleared to 1, its shape written without colour.
            depthState(true, true, false, GL_ALWAYS);
            // Uses the box of the mask before, so it must run before dirty is replaced, and after
            // depthState has turned depth writes on. The first mask of a call finds dirty whole
            // and clears everything.
            ClearMaskDepth(*gl, dirty);
            dirty = MaskBox(first, r.mVertexCount, gModelView[i]);
            // Operation 1 opens a level and any other value closes one.
            gMaskLevel += r.mMaskOperation == 1 ? 1 : -1;
        } else {
            // Content inside a level passes the greater-than test only over the mask.
            depthState(false, gMaskLevel >= 1, true, GL_GREATER);
        }
        if (!r.mTextured && texturing) {
            gl->glDisable(GL_TEXTURE_2D);
            texturing = false;
        } else if (r.mTextured && !texturing) {
            gl->glEnable(GL_TEXTURE_2D);
            texturing = true;
        }
        int64_t name = -1;
        if (r.mTextured) name = r.mTextureIsRecord ? (r.mTexture ? int64_t(r.mTexture->mGlName) : -1) : int64_t(r.mGlName);
        if (name != previousTexture && name != -1) {
            gl->glEnable(GL_TEXTURE_2D);
            gl->glBindTexture(GL_TEXTURE_2D, GLuint(name));
        }
        gl->glPushMatrix();
        float* modelView = gModelView[i];
        // Projected, z -0.5 lands at depth 0.75 and a mask's z 0 at 0.5. Over the mask 0.75 > 0.5
        // passes; elsewhere 0.75 > 1 fails. Mask records can enter both blocks, so the mask block
        // has to come second.
        if (gMaskLevel >= 1) {
            modelView[10] = 0.0f;
            modelView[14] = -0.5f;
        }
        if (r.mIsMask) {
            modelView[10] = 0.0f;
            modelView[14] = 0.0f;
        }
        gl->glMultMatrixf(modelView);
        if (r.mTextured) {
            gl->glMatrixMode(GL_TEXTURE);
            gl->glPushMatrix();
            gl->glLoadIdentity();
            // GL applies the matrix multiplied last first, so a coordinate goes through the part's
            // matrix and then the atlas offset. Swapped, the offset would be scaled by the part's
            // matrix.
            if (r.mTextureIsRecord) gl->glMultMatrixf(gAtlasOffset[i]);
            gl->glMultMatrixf(gTextureMatrix[i]);
        }
        gl->glDrawArrays(r.mPrimitive, first, GLsizei(r.mVertexCount));
        if (r.mTextured) {
            gl->glPopMatrix();
            // The mode must be back to model-view before the next pop, which acts on the current
            // matrix stack.
            gl->glMatrixMode(GL_MODELVIEW);
        }
        gl->glPopMatrix();
        first += int32_t(r.mVertexCount);
        previousBlend = r.mBlend;
        previousTexture = name;
    }
    // A frame ending with a mask leaves no colour writes off: the next frame's clear needs them.
    if (sent.colourMask == 0) gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl->glDisable(GL_TEXTURE_2D);
    gl->glPopMatrix();
    gRecordCount = 0;
    gVertexCount = 0;
}

float ZinHostGetStageWidth() {
    // GL_VIEWPORT gives x, y, width, height, so the width is at 2; without graphics the result is
    // 0.
    float viewport[4] = {0, 0, 0, 0};
    if (gZinHostGraphics) gZinHostGraphics->glGetFloatv(GL_VIEWPORT, viewport);
    return viewport[2];
}

float ZinHostGetStageHeight() {
    float viewport[4] = {0, 0, 0, 0};
    if (gZinHostGraphics) gZinHostGraphics->glGetFloatv(GL_VIEWPORT, viewport);
    return viewport[3];
}

void ZinHostPushRenderFlags(const char* flags) {
    if (flags && *flags && gZinHostCallbacks.Print) gZinHostCallbacks.Print("pushing renderflags - %s\n", flags);
}

void ZinHostPopRenderFlags(const char* flags) {
    if (flags && *flags && gZinHostCallbacks.Print) gZinHostCallbacks.Print("poping renderflags - %s\n", flags);
}

void ZinHostResetDrawing() {
    gRecordCount = 0;
    gVertexCount = 0;
    gMaskLevel = 0;
    SetColourWords(0xFFFFFFFFu, 0);
}

int32_t ZinHostBatchRecordCount() { return gRecordCount; }
int32_t ZinHostBatchVertexCount() { return gVertexCount; }
// Masks still waiting in the batch are not counted yet.
int32_t ZinHostMaskLevel() { return gMaskLevel; }
const ZinBatchVertex* ZinHostBatchVertices() { return gVertices; }
