#pragma once
// Reads values out of XML text in place: no tree, no allocation, the text never changed. An element
// is named by a pointer to the '<' of its start tag inside the caller's NUL-terminated text (null:
// not found), and found by a dotted path of element names such as "root.device.deviceType".
//
// A "%*" inside a path segment matches any run of name characters up to the path's next character,
// so "%*:Envelope.%*:Body" finds a SOAP body under any namespace prefix. A path that starts with '.'
// searches the children of the element it is applied to; without it the search runs from the given
// position (for example the start of the document) at that level. Processing instructions, comments,
// declarations and CDATA sections are skipped. Every walk ends at the text's terminating NUL.

#include <cstdint>

namespace XmlPathReader {

// The first element matching the path, or null. Once an element matches a segment the rest of the
// path is searched in it alone: later siblings of the same name are not tried. A path ending in '.'
// gives the content pointer of the last element.
const char* Find(const char* text, const char* path);

// The node after the one at `node` ('<' of an element, comment, declaration or processing
// instruction), with the blanks after it skipped; null at the end of the text.
const char* Skip(const char* node);

// The next element after this one at the same level, whatever its name; null when the enclosing
// element ends or the text does.
const char* NextElement(const char* element);

// The next element after this one at the same level whose name equals its name; null when none.
const char* NextSibling(const char* element);

// The first character after the start tag; null when the reference is null or not at a '<', or the
// element is empty ("/>").
const char* Content(const char* element);

// Copies the element's text, with entities decoded and surrounding blanks removed, or the text of a
// leading CDATA section unchanged, into the buffer (at most size-1 characters, terminated). Without
// content the default is copied instead. The length copied, or -1 when the buffer is null, the size
// below 1, or there is neither content nor default.
int32_t GetString(const char* element, char* buffer, int32_t size, const char* defaultText);

// The text as a signed decimal number (leading blanks, an optional '+' and an optional '-'); the
// default when the element has no content or no text before its first child or end tag.
int32_t GetInteger(const char* element, int32_t defaultValue);

// The text as a dotted IPv4 address in host order (first number in the most significant byte); the
// default when there is no content or the text is not four numbers joined by '.'.
uint32_t GetAddress(const char* element, uint32_t defaultValue);

}  // namespace XmlPathReader
