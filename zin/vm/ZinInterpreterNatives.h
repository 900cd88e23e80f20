#pragma once
// Natives that scripts reach as members of arrays (push, unshift, join/toString, sort, sortOn), of
// the Key object (isDown, getCode, getController, getAscii) and of clips (hitTest, getDepth); the XML
// document natives live with the XML classes. Each answers undefined for a this-object of another
// type.

#include <cstdint>

struct ZinValue;

ZinValue* ZinNativeArrayPush(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeArrayUnshift(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeArrayJoin(ZinValue* self, int32_t argumentCount);
// Orders a snapshot of the elements (each held while the comparator runs) with a heap sort that
// stays in bounds whatever the comparator answers; the order is written back only when the array
// kept its length.
ZinValue* ZinNativeArraySort(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeArraySortOn(ZinValue* self, int32_t argumentCount);

// The key of the input word being dispatched (the execution context's key event word).
ZinValue* ZinNativeKeyIsDown(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeKeyGetCode(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeKeyGetController(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeKeyGetAscii(ZinValue* self, int32_t argumentCount);
// The key value of a key code as getCode gives it.
int32_t ZinKeyCodeValue(uint32_t code);

// Integer 1 or 0: bounds overlap with a clip, or a point in the bounds (or the host's shape test).
ZinValue* ZinNativeClipHitTest(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeClipGetDepth(ZinValue* self, int32_t argumentCount);
