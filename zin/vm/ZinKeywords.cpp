/*
 * Maps the member names scripts use to small integer ids, with one name table per kind of object.
 * Each array of name and id pairs is wrapped in a ZinKeywordTable, and each lookup function hands
 * its text and length to exactly one of them. Ids have meaning only together with the table they
 * came from, because the same number stands for different names elsewhere. The ids of clip events
 * also index a flag array, which ZinClipEventFlag reads, so their numbering and the order of that
 * array must stay in step.
 */
#include "zin/vm/ZinKeywords.h"

namespace {

// Ids are written out instead of following from the row, so moving a row does not change what a
// name maps to. Numbers within one table must stay distinct, or two names could no longer be told
// apart.
constexpr ZinKeyword kString[] = {
    {"length", 1},  {"charAt", 2},  {"charCodeAt", 3}, {"concat", 4},       {"fromCharCode", 5},
    {"indexOf", 6}, {"lastIndexOf", 7}, {"slice", 8}, {"split", 9},        {"substr", 10},
    {"substring", 11}, {"toLowerCase", 12}, {"toUpperCase", 13},
};
// Shares names with the String table but not their ids: concat is 2 here and 4 there, slice 11
// here and 8 there. Only length is 1 in both.
constexpr ZinKeyword kArray[] = {
    {"length", 1}, {"concat", 2}, {"join", 3},    {"pop", 4},     {"push", 5},    {"shift", 6},    {"unshift", 7},
    {"reverse", 8}, {"sort", 9},  {"splice", 10}, {"slice", 11},  {"sortOn", 12}, {"toString", 13},
};
// Holds functions only; constants such as PI are not in it.
constexpr ZinKeyword kMath[] = {
    {"sin", 1},    {"cos", 2},    {"atan2", 3}, {"round", 4},  {"min", 5},     {"max", 6},
    {"abs", 7},    {"acos", 8},   {"asin", 9},  {"atan", 10},  {"ceil", 11},   {"exp", 12},
    {"floor", 13}, {"log", 14},   {"pow", 15},  {"random", 16}, {"sqrt", 17},  {"tan", 18},
};
// The get names fill 1-19 and the set names 20-35, with toString and UTC after them. The local and
// UTC forms of a field have separate ids, such as getHours 4 and getUTCHours 14.
constexpr ZinKeyword kDate[] = {
    {"getDate", 1},          {"getDay", 2},          {"getFullYear", 3},     {"getHours", 4},
    {"getMilliseconds", 5},  {"getMinutes", 6},      {"getMonth", 7},        {"getSeconds", 8},
    {"getTime", 9},          {"getTimezoneOffset", 10}, {"getUTCDate", 11},  {"getUTCDay", 12},
    {"getUTCFullYear", 13},  {"getUTCHours", 14},    {"getUTCMilliseconds", 15}, {"getUTCMinutes", 16},
    {"getUTCMonth", 17},     {"getUTCSeconds", 18},  {"getYear", 19},        {"setDate", 20},
    {"setFullYear", 21},     {"setHours", 22},       {"setMilliseconds", 23}, {"setMinutes", 24},
    {"setMonth", 25},        {"setSeconds", 26},     {"setTime", 27},        {"setUTCDate", 28},
    {"setUTCFullYear", 29},  {"setUTCHours", 30},    {"setUTCMilliseconds", 31}, {"setUTCMinutes", 32},
    {"setUTCMonth", 33},     {"setUTCSeconds", 34},  {"setYear", 35},        {"toString", 36},
    {"UTC", 37},
};
// Key constants take 1-18 and functions start at 100, so either group can grow without renumbering
// the other. The ids are not key codes: ENTER is 7 here, while its key value is 13.
constexpr ZinKeyword kKey[] = {
    {"BACKSPACE", 1},  {"CAPSLOCK", 2},     {"CONTROL", 3},   {"DELETEKEY", 4},      {"DOWN", 5},
    {"END", 6},        {"ENTER", 7},        {"ESCAPED", 8},   {"HOME", 9},           {"INSERT", 10},
    {"LEFT", 11},      {"PGDN", 12},        {"PGUP", 13},     {"RIGHT", 14},         {"SHIFT", 15},
    {"SPACE", 16},     {"TAB", 17},         {"UP", 18},       {"isDown", 100},       {"isToggled", 101},
    {"getCode", 102},  {"getController", 103}, {"addListener", 104}, {"removeListener", 105},
    {"getAnalogStickInfo", 106}, {"getAscii", 107}, {"getAnalogTriggerInfo", 108},
};
constexpr ZinKeyword kStage[] = {{"align", 1}, {"height", 2}, {"width", 3}, {"scaleMode", 4}};
constexpr ZinKeyword kSound[] = {{"attachSound", 1}, {"start", 2}, {"stop", 3}};
// Two id ranges again: tree members such as appendChild and nodeName take 1-16, while loading,
// sending and creating nodes start at 100. toString belongs to the lower range.
constexpr ZinKeyword kXml[] = {
    {"appendChild", 1},     {"attributes", 2},     {"childNodes", 3},   {"cloneNode", 4},   {"firstChild", 5},
    {"hasChildNodes", 6},   {"insertBefore", 7},   {"lastChild", 8},    {"nextSibling", 9}, {"nodeName", 10},
    {"nodeType", 11},       {"nodeValue", 12},     {"parentNode", 13},  {"previousSibling", 14},
    {"removeNode", 15},     {"toString", 16},      {"contentType", 100}, {"createElement", 101},
    {"createTextNode", 102}, {"docTypeDecl", 103}, {"getBytesTotal", 104}, {"getBytesLoaded", 105},
    {"ignoreWhite", 106},   {"load", 107},         {"loaded", 108},     {"parseXml", 109},  {"send", 110},
    {"sendAndLoad", 111},   {"status", 112},
};
// Many of these names are in the XML table too, under other numbers: load is 1 here and 107 there,
// so an id must not be carried from one table to the other.
constexpr ZinKeyword kLoadVars[] = {
    {"load", 1},           {"send", 2},   {"sendAndLoad", 3}, {"getBytesTotal", 4},
    {"getBytesLoaded", 5}, {"loaded", 6}, {"toString", 7},    {"contentType", 8},
};
// Rows are not alphabetical throughout: size has 14, after target, and tracking has 17, after url.
constexpr ZinKeyword kTextFormat[] = {
    {"align", 1},  {"blockIndent", 2}, {"bold", 3},        {"bullet", 4},       {"color", 5},  {"font", 6},
    {"indent", 7}, {"italic", 8},      {"leading", 9},     {"leftMargin", 10},  {"rightMargin", 11},
    {"tabStops", 12}, {"target", 13},  {"size", 14},       {"underline", 15},   {"url", 16},   {"tracking", 17},
};
// _height and _width are 19 and 20 here but 10 and 9 in the MovieClip table, and scroll positions
// and text metrics exist only here.
constexpr ZinKeyword kTextField[] = {
    {"autoSize", 1},   {"background", 2},   {"backgroundColor", 3}, {"border", 4},      {"borderColor", 5},
    {"hscroll", 6},    {"length", 7},       {"maxChars", 8},        {"maxscroll", 9},   {"multiline", 10},
    {"scroll", 11},    {"text", 12},        {"textColor", 13},      {"textHeight", 14}, {"textWidth", 15},
    {"type", 16},      {"variable", 17},    {"wordWrap", 18},       {"_height", 19},    {"_width", 20},
    {"mouseWheelEnabled", 21},
};
// The level names do not form one run of ids. Levels 0-9 are id minus 6 and levels 10-20 are id
// minus 11, because _parent to Mouse occupy 16-20: id 15 is _level9, id 21 is _level10. Code that
// turns an id into a level number has to treat the two runs separately.
constexpr ZinKeyword kReserved[] = {
    {"_target", 1},   {"this", 2},      {"_root", 3},     {"Key", 4},       {"Math", 5},
    {"_level0", 6},   {"_level1", 7},   {"_level2", 8},   {"_level3", 9},   {"_level4", 10},
    {"_level5", 11},  {"_level6", 12},  {"_level7", 13},  {"_level8", 14},  {"_level9", 15},
    {"_parent", 16},  {"extern", 17},   {"super", 18},    {"_global", 19},  {"Mouse", 20},
    {"_level10", 21}, {"_level11", 22}, {"_level12", 23}, {"_level13", 24}, {"_level14", 25},
    {"_level15", 26}, {"_level16", 27}, {"_level17", 28}, {"_level18", 29}, {"_level19", 30},
    {"_level20", 31}, {"_level21", 32}, {"_level22", 33}, {"_level23", 34}, {"_level24", 35},
    {"String", 36},   {"Stage", 37},    {"AlternateInput", 38}, {"ZinUtil", 39},
    {"setInterval", 50}, {"clearInterval", 51},
};
// Ids fall into three blocks: 1-34 (24 and 25 unused), 100-134 and 200-218. The middle block is
// not purely methods, since _z, _xrotation, _yrotation and _renderflags sit at 128-131, so a range
// test cannot separate properties from methods. The lowest block also holds plain functions such
// as isNaN and parseInt. The last block must remain contiguous because its ids index the event
// flags.
constexpr ZinKeyword kMovieClip[] = {
    {"_x", 1},            {"_y", 2},               {"_xscale", 3},         {"_yscale", 4},
    {"_currentframe", 5}, {"_totalframes", 6},     {"_alpha", 7},          {"_visible", 8},
    {"_width", 9},        {"_height", 10},         {"_rotation", 11},      {"_target", 12},
    {"_framesloaded", 13}, {"_name", 14},          {"_droptarget", 15},    {"_url", 16},
    {"_highquality", 17}, {"_focusrect", 18},      {"_soundbuftime", 19},  {"_quality", 20},
    {"_xmouse", 21},      {"_ymouse", 22},         {"extern", 23},         {"isNaN", 26},
    {"unescape", 27},     {"escape", 28},          {"Boolean", 29},        {"blendMode", 30},
    {"filters", 31},      {"parseInt", 32},        {"parseFloat", 33},     {"_parent", 34},
    {"attachMovie", 100}, {"duplicateMovieClip", 101}, {"getURL", 102},    {"gotoAndPlay", 103},
    {"gotoAndStop", 104}, {"loadMovie", 105},      {"loadVariables", 106}, {"play", 107},
    {"prevFrame", 108},   {"removeMovieClip", 109}, {"stop", 110},         {"getBytesLoaded", 111},
    {"getBytesTotal", 112}, {"nextFrame", 113},    {"createTextField", 114}, {"getDepth", 115},
    {"createEmptyMovieClip", 116}, {"getBounds", 117}, {"hitTest", 118},  {"removeTextField", 119},
    {"swapDepths", 120},  {"unloadMovie", 121},    {"setMask", 122},       {"getNewTextFormat", 123},
    {"getTextFormat", 124}, {"setTextFormat", 125}, {"startDrag", 126},    {"localToGlobal", 127},
    {"_z", 128},          {"_xrotation", 129},     {"_yrotation", 130},    {"_renderflags", 131},
    {"globalToLocal", 132}, {"loadMovieNum", 133}, {"unloadMovieNum", 134},
    {"onData", 200},      {"onDragOut", 201},      {"onDragOver", 202},    {"onEnterFrame", 203},
    {"onKeyDown", 204},   {"onKeyUp", 205},        {"onKillFocus", 206},   {"onLoad", 207},
    {"onMouseDown", 208}, {"onMouseMove", 209},    {"onMouseUp", 210},     {"onPress", 211},
    {"onRelease", 212},   {"onReleaseOutside", 213}, {"onRollOut", 214},   {"onRollOver", 215},
    {"onSetFocus", 216},  {"onUnload", 217},       {"onMouseWheel", 218},
};
// Adding or dropping a row stops the build until the number is changed as well. It checks the
// count only; a duplicate or misplaced id passes.
static_assert(sizeof(kMovieClip) / sizeof(kMovieClip[0]) == 86, "the MovieClip table has 86 names");

// Being constexpr, these objects are ready before any runtime initialisation, so a lookup does not
// depend on the order in which static objects are constructed. Each must follow the array it
// wraps.
constexpr ZinKeywordTable kStringTable(kString);
constexpr ZinKeywordTable kArrayTable(kArray);
constexpr ZinKeywordTable kMathTable(kMath);
constexpr ZinKeywordTable kDateTable(kDate);
constexpr ZinKeywordTable kKeyTable(kKey);
constexpr ZinKeywordTable kStageTable(kStage);
constexpr ZinKeywordTable kSoundTable(kSound);
constexpr ZinKeywordTable kXmlTable(kXml);
constexpr ZinKeywordTable kLoadVarsTable(kLoadVars);
constexpr ZinKeywordTable kTextFormatTable(kTextFormat);
constexpr ZinKeywordTable kTextFieldTable(kTextField);
constexpr ZinKeywordTable kReservedTable(kReserved);
constexpr ZinKeywordTable kMovieClipTable(kMovieClip);

// Clip-event flags by event id - 200.
constexpr uint32_t kEventFlags[19] = {
    0x100,    // onData
    0x10000,  // onDragOut
    0x8000,   // onDragOver
    0x2,      // onEnterFrame
    0x40,     // onKeyDown
    0x80,     // onKeyUp
    0,        // onKillFocus
    0x1,      // onLoad
    0x10,     // onMouseDown
    0x8,      // onMouseMove
    0x20,     // onMouseUp
    0x400,    // onPress
    0x800,    // onRelease
    0x1000,   // onReleaseOutside
    0x4000,   // onRollOut
    0x2000,   // onRollOver
    0,        // onSetFocus
    0x4,      // onUnload
    0x80000,  // onMouseWheel
};

}  // namespace

// The lookups differ only in the table they search, and the caller picks one by the kind of object
// it holds. The text goes on together with its length, and the result is whatever Find answers.
const ZinKeyword* ZinLookupStringMember(const char* b, size_t n) { return kStringTable.Find(b, n); }
const ZinKeyword* ZinLookupArrayMember(const char* b, size_t n) { return kArrayTable.Find(b, n); }
const ZinKeyword* ZinLookupMathMember(const char* b, size_t n) { return kMathTable.Find(b, n); }
const ZinKeyword* ZinLookupDateMember(const char* b, size_t n) { return kDateTable.Find(b, n); }
const ZinKeyword* ZinLookupKeyMember(const char* b, size_t n) { return kKeyTable.Find(b, n); }
const ZinKeyword* ZinLookupStageMember(const char* b, size_t n) { return kStageTable.Find(b, n); }
const ZinKeyword* ZinLookupSoundMember(const char* b, size_t n) { return kSoundTable.Find(b, n); }
const ZinKeyword* ZinLookupXmlMember(const char* b, size_t n) { return kXmlTable.Find(b, n); }
const ZinKeyword* ZinLookupLoadVarsMember(const char* b, size_t n) { return kLoadVarsTable.Find(b, n); }
const ZinKeyword* ZinLookupTextFormatMember(const char* b, size_t n) { return kTextFormatTable.Find(b, n); }
const ZinKeyword* ZinLookupTextFieldMember(const char* b, size_t n) { return kTextFieldTable.Find(b, n); }
// Some names are both reserved and clip members: _parent is 16 here and 34 for a clip, _target 1
// and 12, extern 17 and 23. The number therefore depends on which lookup was asked.
const ZinKeyword* ZinLookupReservedName(const char* b, size_t n) { return kReservedTable.Find(b, n); }
const ZinKeyword* ZinLookupMovieClipMember(const char* b, size_t n) { return kMovieClipTable.Find(b, n); }

// A result of 0 has two meanings: the id is outside the event range, or the event has no flag, as
// with onKillFocus (206) and onSetFocus (216). The other flags are distinct single bits, so
// several events can be combined in one mask.
uint32_t ZinClipEventFlag(int32_t eventId) {
    if (eventId < ZinClipMemberId::kFirstEvent || eventId > ZinClipMemberId::kLastEvent) return 0;
    // onEnterFrame, 203, reads entry 3 and gives 0x2; onMouseWheel, 218, reads the last entry, 18.
    // A new event id needs its own entry at the matching position, or the index would pass the end
    // of the array.
    return kEventFlags[eventId - ZinClipMemberId::kFirstEvent];
}
