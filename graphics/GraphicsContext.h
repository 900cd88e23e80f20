#pragma once
// Graphics contexts: the object through which the system reaches the platform's drawing
// interface. The display holds one context; everyone else asks it for the interface they need by
// the interface's full name, the only way from one interface of a context to another.

namespace QZ::Graphics {

// Interface names answered by AsInterface, compared byte for byte.
inline constexpr const char kIGraphicsContextName[] = "QZ::Graphics::IGraphicsContext";
inline constexpr const char kIOpenGLES11Name[] = "QZ::Graphics::IOpenGLES11";
inline constexpr const char kIOpenGLES20Name[] = "QZ::Graphics::IOpenGLES20";
inline constexpr const char kIOpenGLES11ImplName[] = "QZ::Graphics::IOpenGLES11Impl";
inline constexpr const char kIOpenGLES11ManagedImplName[] = "QZ::Graphics::IOpenGLES11ManagedImpl";
inline constexpr const char kIOpenGLES20ImplName[] = "QZ::Graphics::IOpenGLES20Impl";
inline constexpr const char kIOpenGLES20ManagedImplName[] = "QZ::Graphics::IOpenGLES20ManagedImpl";

// The base interface of every context and the part of it that the display holds.
class IGraphicsContext {
public:
    virtual ~IGraphicsContext() = default;

    // The interface part for `name`, or null for a name the context does not answer.
    virtual void* AsInterface(const char* name) = 0;

    // Formats the shadowed GL state for debugging; nothing in contexts without a shadow.
    virtual void DumpState() = 0;
};

// A context without drawing interfaces, for displays that draw nothing.
class NullGraphicsContext : public IGraphicsContext {
public:
    // Null for every name, its own base interface's included.
    void* AsInterface(const char* name) override;
    void DumpState() override {}
};

// The lookup of the GL contexts, in their comparison order: the base interface's name gives the
// context, the GL API's name its call interface, the class's own name its class part; any other
// name (or none) gives null.
void* LookUpInterface(const char* name, IGraphicsContext* context, const char* apiName, void* api,
                      const char* className, void* classPart);

}  // namespace QZ::Graphics
