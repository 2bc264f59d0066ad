// The GL call recorder's wrappers. One wrapper per entry the client calls,
// picked by what the entry takes: scalars only, scalars with an offset into
// a bound buffer, query results (replayed into scratch memory), arrays and
// values copied at the call, mapped ranges whose written bytes are copied at
// the unmap, and entries the replay cannot repeat. A wrapper that calls
// through another (the device table's GL 1.1 entries reach the interposed
// exports) records only the outer call.
#include "render/gl_call_recording.h"

#include <GL/glew.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "gl/device/gl_api.h"

namespace kel {
namespace {

// The recorder that wrapped calls are added to, null outside a recording. Start sets it and Stop
// clears it, so one recording can run at a time. It and the depth below are plain globals with no
// lock, which means the wrapped GL calls have to come from one thread.
GlCallRecording* gActive = nullptr;
// How many wrappers are on the stack. If the table's Enable slot leads to the interposed glEnable,
// the outer wrapper sees 0 and records "Enable"; the inner one sees 1 and just passes the call on,
// so the call is neither counted nor replayed twice.
int gDepth = 0;

// Raises the depth for the length of a scope. In a wrapper that ends with `return real(...)` the
// destructor runs after the driver call has returned, so the whole call is covered. Copying is
// deleted because a copy would lower the depth without having raised it.
struct Nest {
    Nest() { ++gDepth; }
    ~Nest() { --gDepth; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
};

// A call of the client's own, not one wrapper calling through another.
bool Recording() {
    return gActive != nullptr && gDepth == 0;
}

// Where the replay's queries write; larger than any query the client makes.
uint8_t* Scratch() {
    // One block of 65536 bytes, allocated at the first use and shared by all replayed outputs, so
    // each query overwrites the last one's result. Unmap caps its read-back at the same 1 << 16;
    // change the two together.
    static std::vector<uint8_t> scratch(1 << 16);
    return scratch.data();
}

// Asks GL which buffer is bound. glGetIntegerv here resolves to the interposed definition at the
// end of the file, so without the Nest each look at a binding would itself enter the recording as
// a client call.
GLint Bound(GLenum binding) {
    Nest nest;
    GLint name = 0;
    glGetIntegerv(binding, &name);
    return name;
}

// Maps a buffer target to the enum that queries its binding, or 0 for a target not listed. A new
// target that the client maps buffers through needs a case here, since its mappings are matched by
// the buffer name found this way.
GLenum BindingOf(GLenum target) {
    switch (target) {
        case GL_ARRAY_BUFFER:
            return GL_ARRAY_BUFFER_BINDING;
        case GL_ELEMENT_ARRAY_BUFFER:
            return GL_ELEMENT_ARRAY_BUFFER_BINDING;
        case GL_COPY_READ_BUFFER:
            return GL_COPY_READ_BUFFER_BINDING;
        case GL_COPY_WRITE_BUFFER:
            return GL_COPY_WRITE_BUFFER_BINDING;
        case GL_PIXEL_PACK_BUFFER:
            return GL_PIXEL_PACK_BUFFER_BINDING;
        case GL_PIXEL_UNPACK_BUFFER:
            return GL_PIXEL_UNPACK_BUFFER_BINDING;
        case GL_UNIFORM_BUFFER:
            return GL_UNIFORM_BUFFER_BINDING;
        case GL_SHADER_STORAGE_BUFFER:
            return GL_SHADER_STORAGE_BUFFER_BINDING;
        case GL_DRAW_INDIRECT_BUFFER:
            return GL_DRAW_INDIRECT_BUFFER_BINDING;
        case GL_TEXTURE_BUFFER:
            return GL_TEXTURE_BUFFER_BINDING;
        default:
            return 0;
    }
}

// The name bound to a target, 0 when none is bound, and -1 when the target has no case above.
// Unlisted targets therefore share the value -1.
GLint BoundBuffer(GLenum target) {
    const GLenum binding = BindingOf(target);
    return binding != 0 ? Bound(binding) : -1;
}

// Keys: the entry a wrapper stands in, and its function type.
template <auto* Slot>
struct GlewKey {
    using Fn = std::remove_pointer_t<decltype(Slot)>;
};
// Takes the field's type out of a pointer to member, so that a table entry's signature comes from
// GlApi itself and need not be written again here.
template <typename T>
struct MemberType;
template <typename F>
struct MemberType<F GlApi::*> {
    using type = F;
};
template <auto Member>
struct TableKey {
    using Fn = typename MemberType<decltype(Member)>::type;
};
// Self is passed as `&glBindTexture` and the like, so its decltype is already the function pointer
// type the wrappers specialize on.
template <auto Self>
struct ExportKey {
    using Fn = decltype(Self);
};

// Types that can be kept by value and passed again unchanged. GLsync is a pointer in C++ but
// serves as an opaque handle, so it counts as a scalar and is not taken for caller's memory.
template <typename T>
constexpr bool kScalar = std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, GLsync>;

// An argument as the replay passes it again. With `Binding` set, a data
// pointer is an offset into the buffer bound there; without, an output is
// pointed at scratch memory and a name string is copied.
template <GLenum Binding, typename T, typename = void>
struct Capture {
    // Stops a wrong choice of wrapper at compile time. Wrapping glUniform4fv with Scalars would
    // land here with `const GLfloat*`, whose memory may be gone by the replay, and the build fails
    // instead of storing the bare pointer.
    static_assert(kScalar<T>, "an entry that reads the caller's memory needs its own wrapper");
    explicit Capture(T v) : value(v) {}
    T Get() const { return value; }
    T value;
};
template <GLenum Binding, typename T>
struct Capture<Binding, T*,
               std::enable_if_t<!std::is_same_v<T*, GLsync> && Binding == 0 && !std::is_const_v<T>>> {
    explicit Capture(T*) {}
    T* Get() const { return reinterpret_cast<T*>(Scratch()); }
};
template <>
struct Capture<0, const GLchar*> {
    // Copies up to the terminating zero, so the string must be non-null and terminated. The
    // pointer from Get stays good while the capture lives, which is as long as the recorded
    // closure does.
    explicit Capture(const GLchar* s) : text(s) {}
    const GLchar* Get() const { return text.c_str(); }
    std::string text;
};
template <GLenum Binding, typename T>
struct Capture<Binding, T*, std::enable_if_t<Binding != 0 && std::is_void_v<T>>> {
    explicit Capture(T* v) : value(v) {}
    T* Get() const { return value; }
    T* value;
};

// True for `void*` and `const void*`, the types in which GL passes something that is either an
// address or a buffer offset.
template <typename T>
constexpr bool kDataPointer = std::is_pointer_v<T>&& std::is_void_v<std::remove_pointer_t<T>>;

// The general wrapper: every argument kept as the replay passes it.
template <typename Key, GLenum Binding = 0, typename Fn = typename Key::Fn>
struct Plain;
template <typename Key, GLenum Binding, typename R, typename... A>
struct Plain<Key, Binding, R (*)(A...)> {
    // One per Key and Binding. Install or Export fills it before the wrapper can be reached, and
    // Stop leaves it set, because recorded closures read it when they are replayed.
    static inline R (*real)(A...) = nullptr;
    static inline const char* name = "";
    static R GLAPIENTRY Call(A... a) {
        // The arguments are captured before the real call is made, while the depth is still that
        // of the caller.
        if (Recording()) {
            bool memory = false;
            // Decides between offset and address. With no unpack buffer bound, a non-null `pixels`
            // is the client's memory and the call is only counted as unreplayable; with buffer 5
            // bound the same argument is an offset and is recorded. A null pointer with no buffer
            // bound is recorded too, as when glTexImage2D allocates without data. Wrappers with no
            // binding skip the query altogether.
            if constexpr (Binding != 0)
                memory = Bound(Binding) == 0 && ((kDataPointer<A> && !IsNull(a)) || ...);
            if (memory)
                gActive->AddUnreplayable(name);
            else
                gActive->Add(name, [c = std::make_tuple(Capture<Binding, A>(a)...)] {
                    // Unpacks the kept arguments and calls `real` directly, past the wrapper. A
                    // return value is dropped, so later recorded calls keep using the results the
                    // client got in the recording.
                    std::apply([](const auto&... v) { real(v.Get()...); }, c);
                });
        }
        // Has to come after the block above, since Recording() is false once the depth is raised.
        Nest nest;
        return real(a...);
    }
    // Needed because the fold above runs over each argument, and a float or an enum cannot be
    // compared with nullptr.
    template <typename T>
    static bool IsNull(T v) {
        if constexpr (std::is_pointer_v<T>)
            return v == nullptr;
        else
            return false;
    }
};
template <typename Key>
using Scalars = Plain<Key>;
// For indexed draws, whose `indices` argument is an offset into the bound element buffer.
template <typename Key>
using ElementOffsets = Plain<Key, GL_ELEMENT_ARRAY_BUFFER_BINDING>;
// For glVertexAttribPointer, which takes its offset relative to the GL_ARRAY_BUFFER bound at the
// call, not at the draw.
template <typename Key>
using VertexOffsets = Plain<Key, GL_ARRAY_BUFFER_BINDING>;
// For texture uploads, which read from the pixel unpack buffer when one is bound.
template <typename Key>
using UnpackOffsets = Plain<Key, GL_PIXEL_UNPACK_BUFFER_BINDING>;
// For glReadPixels and glGetTexImage. With no pack buffer bound they write to the client's memory
// and are counted as unreplayable rather than sent to scratch, since an image can be larger than
// the scratch block.
template <typename Key>
using PackOffsets = Plain<Key, GL_PIXEL_PACK_BUFFER_BINDING>;

// Entries a replay cannot repeat as they were: objects made or deleted,
// programs built, immutable stores, fences (a replayed fence is another
// object, and the calls after name the first).
template <typename Key, typename Fn = typename Key::Fn>
struct Skipped;
// Keeps the entry's name but none of its arguments, so it fits any signature, pointers included.
// The client's own call still goes through unchanged.
template <typename Key, typename R, typename... A>
struct Skipped<Key, R (*)(A...)> {
    static inline R (*real)(A...) = nullptr;
    static inline const char* name = "";
    static R GLAPIENTRY Call(A... a) {
        if (Recording()) gActive->AddUnreplayable(name);
        Nest nest;
        return real(a...);
    }
};

// glUniform*fv: `Width` floats per element.
template <int Width>
struct FloatArrays {
    template <typename Key>
    struct Rec {
        static inline typename Key::Fn real = nullptr;
        static inline const char* name = "";
        static void GLAPIENTRY Call(GLint location, GLsizei count, const GLfloat* v) {
            // Copies count * Width floats because the client may reuse its array after the call:
            // glUniform4fv with a count of 3 keeps 12. `count` must not be negative and `v` must
            // hold that many.
            if (Recording())
                gActive->Add(name, [location, count, copy = std::vector<GLfloat>(v, v + count * Width)] {
                    real(location, count, copy.data());
                });
            Nest nest;
            real(location, count, v);
        }
    };
};

template <typename Key>
struct Matrix4Arrays {
    static inline typename Key::Fn real = nullptr;
    static inline const char* name = "";
    static void GLAPIENTRY Call(GLint location, GLsizei count, GLboolean transpose, const GLfloat* v) {
        // Sixteen floats per matrix, so a count of 2 copies 32. They are kept in the client's
        // order and `transpose` is passed again, leaving any transposing to the driver as before.
        if (Recording())
            gActive->Add(name, [location, count, transpose, copy = std::vector<GLfloat>(v, v + count * 16)] {
                real(location, count, transpose, copy.data());
            });
        Nest nest;
        real(location, count, transpose, v);
    }
};

template <typename Key>
struct Invalidate {
    static inline typename Key::Fn real = nullptr;
    static inline const char* name = "";
    static void GLAPIENTRY Call(GLenum target, GLsizei count, const GLenum* attachments) {
        // The attachment list is the caller's memory, often a local array, so it is copied in
        // full. It must hold `count` entries.
        if (Recording())
            gActive->Add(name, [target, count, copy = std::vector<GLenum>(attachments, attachments + count)] {
                real(target, count, copy.data());
            });
        Nest nest;
        real(target, count, attachments);
    }
};

template <typename Key>
struct MultiDrawElements {
    static inline typename Key::Fn real = nullptr;
    static inline const char* name = "";
    static void GLAPIENTRY Call(GLenum mode, const GLsizei* counts, GLenum type, const void* const* offsets,
                                GLsizei runs) {
        if (Recording()) {
            // With no element buffer bound, the entries of `offsets` are addresses of client index
            // arrays, whose sizes would have to be worked out to copy them, so the call is only
            // counted.
            if (Bound(GL_ELEMENT_ARRAY_BUFFER_BINDING) == 0)
                gActive->AddUnreplayable(name);
            else
                gActive->Add(name, [mode, type, runs, c = std::vector<GLsizei>(counts, counts + runs),
                                    o = std::vector<const void*>(offsets, offsets + runs)] {
                    real(mode, c.data(), type, o.data(), runs);
                });
        }
        Nest nest;
        real(mode, counts, type, offsets, runs);
    }
};

template <typename Key>
struct MultiDrawArrays {
    static inline typename Key::Fn real = nullptr;
    static inline const char* name = "";
    static void GLAPIENTRY Call(GLenum mode, const GLint* firsts, const GLsizei* counts, GLsizei runs) {
        // No binding to check here, as a draw without indices takes nothing but numbers; the two
        // arrays of `runs` entries are copied.
        if (Recording())
            gActive->Add(name, [mode, runs, f = std::vector<GLint>(firsts, firsts + runs),
                                c = std::vector<GLsizei>(counts, counts + runs)] {
                real(mode, f.data(), c.data(), runs);
            });
        Nest nest;
        real(mode, firsts, counts, runs);
    }
};

// glBufferData and glBufferSubData: the bytes copied at the call.
template <typename Key>
struct BufferBytes {
    static inline typename Key::Fn real = nullptr;
    static inline const char* name = "";
    static void GLAPIENTRY Call(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
        if (Recording()) {
            std::vector<uint8_t> copy;
            if (data != nullptr)
                copy.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
            // `none` keeps a null `data` apart from an empty copy. A null pointer asks the driver
            // for storage of `size` bytes without contents, and that must be replayed as null:
            // passing the empty vector's data() would leave it to the library whether null comes
            // out.
            gActive->Add(name, [target, size, usage, copy = std::move(copy), none = data == nullptr] {
                real(target, size, none ? nullptr : copy.data(), usage);
            });
        }
        Nest nest;
        real(target, size, data, usage);
    }
};
template <typename Key>
struct BufferSubBytes {
    static inline typename Key::Fn real = nullptr;
    static inline const char* name = "";
    static void GLAPIENTRY Call(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
        // Unlike glBufferData, `data` is read without a null test, so it must point at `size`
        // bytes.
        if (Recording())
            gActive->Add(name, [target, offset, size,
                                copy = std::vector<uint8_t>(static_cast<const uint8_t*>(data),
                                                            static_cast<const uint8_t*>(data) + size)] {
                real(target, offset, size, copy.data());
            });
        Nest nest;
        real(target, offset, size, data);
    }
};

// Bytes in one texel of a format and type, 0 where not known.
size_t TexelBytes(GLenum format, GLenum type) {
    size_t components = 0;
    switch (format) {
        case GL_RED:
        case GL_RED_INTEGER:
        case GL_DEPTH_COMPONENT:
        case GL_STENCIL_INDEX:
            components = 1;
            break;
        case GL_RG:
        case GL_RG_INTEGER:
            components = 2;
            break;
        case GL_RGB:
        case GL_BGR:
        case GL_RGB_INTEGER:
            components = 3;
            break;
        case GL_RGBA:
        case GL_BGRA:
        case GL_RGBA_INTEGER:
            components = 4;
            break;
        default:
            break;
    }
    switch (type) {
        case GL_UNSIGNED_BYTE:
        case GL_BYTE:
            return components;
        case GL_UNSIGNED_SHORT:
        case GL_SHORT:
        case GL_HALF_FLOAT:
            return components * 2;
        case GL_UNSIGNED_INT:
        case GL_INT:
        case GL_FLOAT:
            return components * 4;
        // Packed types hold a whole texel in 32 bits whatever the format, so the component count
        // is ignored. That is how a depth-stencil format, which has no case above, still gives 4
        // with GL_UNSIGNED_INT_24_8.
        case GL_UNSIGNED_INT_24_8:
        case GL_UNSIGNED_INT_2_10_10_10_REV:
        case GL_UNSIGNED_INT_10F_11F_11F_REV:
        case GL_UNSIGNED_INT_5_9_9_9_REV:
        case GL_UNSIGNED_INT_8_8_8_8:
        case GL_UNSIGNED_INT_8_8_8_8_REV:
            return 4;
        default:
            return 0;
    }
}

template <typename Key>
struct ClearTexture {
    static inline typename Key::Fn real = nullptr;
    static inline const char* name = "";
    static void GLAPIENTRY Call(GLuint texture, GLint level, GLenum format, GLenum type, const void* data) {
        if (Recording()) {
            const size_t n = TexelBytes(format, type);
            // An unknown size matters only when there is a value to copy. A null `data`, which
            // clears to zero, is recorded for any format.
            if (data != nullptr && n == 0) {
                gActive->AddUnreplayable(name);
            } else {
                std::vector<uint8_t> texel;
                if (data != nullptr)
                    texel.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
                // Past the test above a non-null `data` has n > 0, so an empty `texel` can only
                // mean that the client passed null.
                gActive->Add(name, [texture, level, format, type, texel = std::move(texel)] {
                    real(texture, level, format, type, texel.empty() ? nullptr : texel.data());
                });
            }
        }
        Nest nest;
        real(texture, level, format, type, data);
    }
};

// A buffer range mapped in the recording, and where the replay's own mapping
// of it lands. The bytes the client wrote are copied at the unmap and written
// into the replay's mapping just before its unmap, so the driver sees the same
// map, the same bytes and the same unmap.
struct OpenMapping {
    // The mapping is identified by buffer name and not by target, so it is still found when the
    // buffer is bound elsewhere by the time of the unmap.
    GLint buffer = 0;
    GLsizeiptr length = 0;
    // Kept as GL_MAP_*_BIT flags, also for glMapBuffer, so the unmap has one form to test.
    GLbitfield access = 0;
    uint8_t* client = nullptr;
    // Shared between the closure of the map and that of the unmap. The first stores the address
    // the driver returns at the replay and the second reads it; each further replay stores a new
    // one.
    std::shared_ptr<uint8_t*> replayed;
};
// The mappings open at this point of the recording: added by NoteMapping, removed by Unmap, and
// emptied at both Start and Stop.
std::vector<OpenMapping> gOpenMappings;

// Must run while the buffer is still bound to `target`, since the binding is how the buffer's name
// is learned.
void NoteMapping(GLenum target, GLsizeiptr length, GLbitfield access, void* client,
                 std::shared_ptr<uint8_t*> replayed) {
    gOpenMappings.push_back(
        {BoundBuffer(target), length, access, static_cast<uint8_t*>(client), std::move(replayed)});
}

template <typename Key>
struct MapRange {
    static inline typename Key::Fn real = nullptr;
    static inline const char* name = "";
    static void* GLAPIENTRY Call(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
        // The real call comes first here, unlike in the other wrappers, because the record needs
        // the address it returns. Its Nest is closed in a block of its own: left open, it would
        // make the Recording() test below false and no mapping would ever be noted.
        void* p = nullptr;
        {
            Nest nest;
            p = real(target, offset, length, access);
        }
        // A map that failed returned null and left nothing mapped, so it is not recorded.
        if (Recording() && p != nullptr) {
            auto replayed = std::make_shared<uint8_t*>(nullptr);
            gActive->Add(name, [target, offset, length, access, replayed] {
                *replayed = static_cast<uint8_t*>(real(target, offset, length, access));
            });
            NoteMapping(target, length, access, p, replayed);
        }
        return p;
    }
};

template <typename Key>
struct MapWhole {
    static inline typename Key::Fn real = nullptr;
    static inline const char* name = "";
    static void* GLAPIENTRY Call(GLenum target, GLenum access) {
        void* p = nullptr;
        {
            Nest nest;
            p = real(target, access);
        }
        if (Recording() && p != nullptr) {
            // glMapBuffer takes no length, so the buffer's size is asked for to know how many
            // bytes to copy at the unmap. Start puts no wrapper on glGetBufferParameteriv, so the
            // question does not show up in the recording.
            GLint size = 0;
            glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
            // Translates the old access enum to flags for the bookkeeping; GL_READ_WRITE becomes
            // both bits. The replayed call still gets the original enum.
            const GLbitfield bits = access == GL_READ_ONLY    ? GL_MAP_READ_BIT
                                    : access == GL_WRITE_ONLY ? GL_MAP_WRITE_BIT
                                                              : GL_MAP_READ_BIT | GL_MAP_WRITE_BIT;
            auto replayed = std::make_shared<uint8_t*>(nullptr);
            gActive->Add(name, [target, access, replayed] {
                *replayed = static_cast<uint8_t*>(real(target, access));
            });
            NoteMapping(target, size, bits, p, replayed);
        }
        return p;
    }
};

template <typename Key>
struct Unmap {
    static inline typename Key::Fn real = nullptr;
    static inline const char* name = "";
    static GLboolean GLAPIENTRY Call(GLenum target) {
        if (Recording()) {
            // This block has to run before the real unmap, which ends the life of the client's
            // pointer that the bytes are copied from.
            const GLint buffer = BoundBuffer(target);
            // The first match is enough, as GL allows a buffer one mapping at a time.
            auto open = gOpenMappings.begin();
            while (open != gOpenMappings.end() && open->buffer != buffer) ++open;
            if (open == gOpenMappings.end()) {
                // Mapped before the recording began: its map is not in it.
                gActive->AddUnreplayable(name);
            } else {
                std::vector<uint8_t> written;
                // Copies the whole mapped range, since nothing tells which parts the client wrote.
                // A read-only mapping leaves `written` empty and the replay writes nothing back.
                if ((open->access & GL_MAP_WRITE_BIT) != 0)
                    written.assign(open->client, open->client + open->length);
                gActive->Add(name,
                             [target, replayed = open->replayed, length = open->length,
                              read = (open->access & GL_MAP_READ_BIT) != 0, written = std::move(written)] {
                                 // Null when the driver refused the map at the replay; the bytes
                                 // are then left out, while the unmap is still issued.
                                 if (*replayed != nullptr) {
                                     // Stands in for the client's reading, so the replay touches a
                                     // readable mapping too. It stops at the scratch size: of a
                                     // range of 100000 bytes, the first 65536 are read.
                                     if (read)
                                         std::memcpy(Scratch(), *replayed, std::min<size_t>(length, 1 << 16));
                                     if (!written.empty())
                                         std::memcpy(*replayed, written.data(), written.size());
                                 }
                                 real(target);
                             });
                // Safe to drop now because the closure holds its own copies of the length and the
                // shared pointer. Left in the list, the entry would be matched again by a later
                // unmap of the same buffer, with a dead address.
                gOpenMappings.erase(open);
            }
        }
        Nest nest;
        return real(target);
    }
};

template <template <class> class Rec, typename Key, typename F>
void Install(std::vector<std::pair<void**, void*>>& saved, F& slot, const char* name) {
    // An entry the driver did not provide stays null, so client code that tests the pointer before
    // using it behaves as it does without a recording.
    if (slot == nullptr) return;
    // The old value is saved, then given to `real`, and the slot is switched last, so that a call
    // through the slot never finds `real` unset. The assignment also makes the compiler check that
    // Call has the slot's exact type.
    saved.emplace_back(reinterpret_cast<void**>(&slot), reinterpret_cast<void*>(slot));
    Rec<Key>::real = slot;
    Rec<Key>::name = name;
    slot = &Rec<Key>::Call;
}

template <template <class> class Rec, auto* Slot>
void WrapGlew(std::vector<std::pair<void**, void*>>& saved, const char* name) {
    Install<Rec, GlewKey<Slot>>(saved, *Slot, name);
}

// The table and GLEW have separate slots for some of the same entries. They get separate keys, so
// the census lists them apart, as "BindBuffer" and "glBindBuffer".
template <template <class> class Rec, auto Member>
void WrapTable(std::vector<std::pair<void**, void*>>& saved, const char* name) {
    Install<Rec, TableKey<Member>>(saved, Gl().*Member, name);
}

}  // namespace

// The GL 1.1 exports the client calls directly: the program's own definitions
// stand in for the driver's, and reach it through the next definition.
template <template <class> class Rec, auto Self>
auto Export(const char* name) {
    using R = Rec<ExportKey<Self>>;
    if (R::real == nullptr) {
        // RTLD_NEXT starts the search after the object this code is in. An ordinary lookup could
        // find the program's own definition, and the wrapper would then call itself without end.
        R::real = reinterpret_cast<typename ExportKey<Self>::Fn>(dlsym(RTLD_NEXT, name));
        R::name = name;
        // There is nothing to pass the call on to, so the program stops with the entry's name
        // rather than jumping through null.
        if (R::real == nullptr) {
            std::fprintf(stderr, "gl call recording: no driver entry %s\n", name);
            std::abort();
        }
    }
    return &R::Call;
}

void GlCallRecording::Add(const char* name, std::function<void()> call) {
    // Appended in call order, which the replay depends on since GL calls act on the state left by
    // earlier ones.
    calls_.push_back(std::move(call));
    ++census_[name];
}

void GlCallRecording::AddUnreplayable(const char* name) {
    // Counted in the census as well, but nothing is added to calls_. Three recorded draws and one
    // glFenceSync give a census of 4, one of them unreplayable, and 3 calls to replay.
    ++census_[name];
    ++unreplayable_[name];
}

// Drops the previous recording, then redirects the slots. A second Start needs a Stop before it:
// with the wrappers still in place, Install would save a wrapper as the original and set its
// `real` to itself.
void GlCallRecording::Start() {
    calls_.clear();
    census_.clear();
    unreplayable_.clear();
    gOpenMappings.clear();
    std::vector<std::pair<void**, void*>>& s = saved_;

    // The device layer's table.
    WrapTable<Scalars, &GlApi::Enable>(s, "Enable");
    WrapTable<Scalars, &GlApi::Disable>(s, "Disable");
    WrapTable<Scalars, &GlApi::DepthMask>(s, "DepthMask");
    WrapTable<Scalars, &GlApi::DepthFunc>(s, "DepthFunc");
    WrapTable<Scalars, &GlApi::StencilMask>(s, "StencilMask");
    WrapTable<Scalars, &GlApi::StencilFuncSeparate>(s, "StencilFuncSeparate");
    WrapTable<Scalars, &GlApi::StencilOpSeparate>(s, "StencilOpSeparate");
    WrapTable<Scalars, &GlApi::CullFace>(s, "CullFace");
    WrapTable<Scalars, &GlApi::PolygonOffset>(s, "PolygonOffset");
    WrapTable<Scalars, &GlApi::PolygonMode>(s, "PolygonMode");
    WrapTable<Scalars, &GlApi::BlendFuncSeparate>(s, "BlendFuncSeparate");
    WrapTable<Scalars, &GlApi::BlendEquationSeparate>(s, "BlendEquationSeparate");
    WrapTable<Scalars, &GlApi::ColorMask>(s, "ColorMask");
    WrapTable<Scalars, &GlApi::Viewport>(s, "Viewport");
    WrapTable<Scalars, &GlApi::DepthRangef>(s, "DepthRangef");
    WrapTable<Scalars, &GlApi::Scissor>(s, "Scissor");
    WrapTable<Scalars, &GlApi::LineWidth>(s, "LineWidth");
    WrapTable<Scalars, &GlApi::PixelStorei>(s, "PixelStorei");
    WrapTable<Scalars, &GlApi::ActiveTexture>(s, "ActiveTexture");
    WrapTable<Scalars, &GlApi::BindTexture>(s, "BindTexture");
    WrapTable<Scalars, &GlApi::BindVertexArray>(s, "BindVertexArray");
    WrapTable<Scalars, &GlApi::BindBufferBase>(s, "BindBufferBase");
    WrapTable<Scalars, &GlApi::BindFramebuffer>(s, "BindFramebuffer");
    WrapTable<Scalars, &GlApi::BindBuffer>(s, "BindBuffer");
    WrapTable<Scalars, &GlApi::UseProgram>(s, "UseProgram");
    WrapTable<Scalars, &GlApi::ClearColor>(s, "ClearColor");
    WrapTable<Scalars, &GlApi::Clear>(s, "Clear");
    // Takes a list of attachments from the caller's memory, so Scalars would not compile for it.
    WrapTable<Invalidate, &GlApi::InvalidateFramebuffer>(s, "InvalidateFramebuffer");
    WrapTable<Scalars, &GlApi::GetString>(s, "GetString");
    WrapTable<Scalars, &GlApi::GetStringi>(s, "GetStringi");
    WrapTable<Scalars, &GlApi::GetIntegerv>(s, "GetIntegerv");
    WrapTable<Scalars, &GlApi::GetFloatv>(s, "GetFloatv");
    WrapTable<Scalars, &GlApi::GetError>(s, "GetError");
    WrapTable<MapRange, &GlApi::MapBufferRange>(s, "MapBufferRange");
    WrapTable<MapWhole, &GlApi::MapBuffer>(s, "MapBuffer");
    WrapTable<Unmap, &GlApi::UnmapBuffer>(s, "UnmapBuffer");
    WrapTable<Scalars, &GlApi::DrawArrays>(s, "DrawArrays");
    WrapTable<ElementOffsets, &GlApi::DrawElements>(s, "DrawElements");
    WrapTable<ElementOffsets, &GlApi::DrawRangeElements>(s, "DrawRangeElements");
    WrapTable<MultiDrawElements, &GlApi::MultiDrawElements>(s, "MultiDrawElements");
    WrapTable<MultiDrawArrays, &GlApi::MultiDrawArrays>(s, "MultiDrawArrays");
    WrapTable<Scalars, &GlApi::Uniform1i>(s, "Uniform1i");

    // GLEW's entry pointers, every one the client calls by name.
    WrapGlew<Skipped, &__glewAttachShader>(s, "glAttachShader");
    WrapGlew<Skipped, &__glewBindAttribLocation>(s, "glBindAttribLocation");
    WrapGlew<Scalars, &__glewBindBuffer>(s, "glBindBuffer");
    WrapGlew<Scalars, &__glewBindBufferBase>(s, "glBindBufferBase");
    WrapGlew<Scalars, &__glewBindFramebuffer>(s, "glBindFramebuffer");
    WrapGlew<Scalars, &__glewBindImageTexture>(s, "glBindImageTexture");
    WrapGlew<Scalars, &__glewBindRenderbuffer>(s, "glBindRenderbuffer");
    WrapGlew<Scalars, &__glewBlitFramebuffer>(s, "glBlitFramebuffer");
    WrapGlew<BufferBytes, &__glewBufferData>(s, "glBufferData");
    WrapGlew<Skipped, &__glewBufferStorage>(s, "glBufferStorage");
    WrapGlew<BufferSubBytes, &__glewBufferSubData>(s, "glBufferSubData");
    WrapGlew<Scalars, &__glewCheckFramebufferStatus>(s, "glCheckFramebufferStatus");
    WrapGlew<Scalars, &__glewClearDepthf>(s, "glClearDepthf");
    WrapGlew<ClearTexture, &__glewClearTexImage>(s, "glClearTexImage");
    WrapGlew<Skipped, &__glewClientWaitSync>(s, "glClientWaitSync");
    WrapGlew<Skipped, &__glewCompileShader>(s, "glCompileShader");
    WrapGlew<UnpackOffsets, &__glewCompressedTexImage2D>(s, "glCompressedTexImage2D");
    WrapGlew<UnpackOffsets, &__glewCompressedTexImage3D>(s, "glCompressedTexImage3D");
    WrapGlew<UnpackOffsets, &__glewCompressedTexSubImage2D>(s, "glCompressedTexSubImage2D");
    WrapGlew<Scalars, &__glewCopyBufferSubData>(s, "glCopyBufferSubData");
    WrapGlew<Scalars, &__glewCopyImageSubData>(s, "glCopyImageSubData");
    WrapGlew<Skipped, &__glewCreateProgram>(s, "glCreateProgram");
    WrapGlew<Skipped, &__glewCreateShader>(s, "glCreateShader");
    WrapGlew<Skipped, &__glewDeleteBuffers>(s, "glDeleteBuffers");
    WrapGlew<Skipped, &__glewDeleteFramebuffers>(s, "glDeleteFramebuffers");
    WrapGlew<Skipped, &__glewDeleteProgram>(s, "glDeleteProgram");
    WrapGlew<Skipped, &__glewDeleteRenderbuffers>(s, "glDeleteRenderbuffers");
    WrapGlew<Skipped, &__glewDeleteShader>(s, "glDeleteShader");
    WrapGlew<Skipped, &__glewDeleteSync>(s, "glDeleteSync");
    WrapGlew<Skipped, &__glewDeleteVertexArrays>(s, "glDeleteVertexArrays");
    WrapGlew<Scalars, &__glewDisableVertexAttribArray>(s, "glDisableVertexAttribArray");
    WrapGlew<Scalars, &__glewEnableVertexAttribArray>(s, "glEnableVertexAttribArray");
    WrapGlew<Skipped, &__glewFenceSync>(s, "glFenceSync");
    WrapGlew<Scalars, &__glewFramebufferRenderbuffer>(s, "glFramebufferRenderbuffer");
    WrapGlew<Scalars, &__glewFramebufferTexture2D>(s, "glFramebufferTexture2D");
    WrapGlew<Scalars, &__glewFramebufferTexture3D>(s, "glFramebufferTexture3D");
    WrapGlew<Scalars, &__glewFramebufferTextureLayer>(s, "glFramebufferTextureLayer");
    WrapGlew<Skipped, &__glewGenBuffers>(s, "glGenBuffers");
    WrapGlew<Skipped, &__glewGenFramebuffers>(s, "glGenFramebuffers");
    WrapGlew<Skipped, &__glewGenRenderbuffers>(s, "glGenRenderbuffers");
    WrapGlew<Skipped, &__glewGenVertexArrays>(s, "glGenVertexArrays");
    WrapGlew<Scalars, &__glewGenerateMipmap>(s, "glGenerateMipmap");
    WrapGlew<Scalars, &__glewGetAttribLocation>(s, "glGetAttribLocation");
    WrapGlew<Skipped, &__glewGetProgramBinary>(s, "glGetProgramBinary");
    // Query outputs go to scratch at the replay, so entries with result pointers can still use
    // Scalars.
    WrapGlew<Scalars, &__glewGetProgramiv>(s, "glGetProgramiv");
    WrapGlew<Scalars, &__glewGetShaderiv>(s, "glGetShaderiv");
    WrapGlew<Skipped, &__glewGetSynciv>(s, "glGetSynciv");
    WrapGlew<Scalars, &__glewGetTextureLevelParameteriv>(s, "glGetTextureLevelParameteriv");
    WrapGlew<Scalars, &__glewGetUniformBlockIndex>(s, "glGetUniformBlockIndex");
    // The `const GLchar*` name is copied by Capture, which is why Scalars fits here too.
    WrapGlew<Scalars, &__glewGetUniformLocation>(s, "glGetUniformLocation");
    WrapGlew<Scalars, &__glewInvalidateBufferData>(s, "glInvalidateBufferData");
    WrapGlew<Scalars, &__glewInvalidateTexImage>(s, "glInvalidateTexImage");
    WrapGlew<Scalars, &__glewIsBuffer>(s, "glIsBuffer");
    WrapGlew<Scalars, &__glewIsFramebuffer>(s, "glIsFramebuffer");
    WrapGlew<Scalars, &__glewIsProgram>(s, "glIsProgram");
    WrapGlew<Scalars, &__glewIsRenderbuffer>(s, "glIsRenderbuffer");
    WrapGlew<Scalars, &__glewIsShader>(s, "glIsShader");
    WrapGlew<Skipped, &__glewIsSync>(s, "glIsSync");
    WrapGlew<Skipped, &__glewLinkProgram>(s, "glLinkProgram");
    WrapGlew<Scalars, &__glewMaxShaderCompilerThreadsKHR>(s, "glMaxShaderCompilerThreadsKHR");
    WrapGlew<Scalars, &__glewMemoryBarrier>(s, "glMemoryBarrier");
    WrapGlew<MultiDrawElements, &__glewMultiDrawElements>(s, "glMultiDrawElements");
    WrapGlew<Scalars, &__glewNamedFramebufferTextureLayer>(s, "glNamedFramebufferTextureLayer");
    WrapGlew<Skipped, &__glewProgramBinary>(s, "glProgramBinary");
    WrapGlew<Skipped, &__glewProgramParameteri>(s, "glProgramParameteri");
    WrapGlew<Scalars, &__glewRenderbufferStorage>(s, "glRenderbufferStorage");
    WrapGlew<Skipped, &__glewShaderSource>(s, "glShaderSource");
    WrapGlew<Scalars, &__glewTexImage2DMultisample>(s, "glTexImage2DMultisample");
    WrapGlew<UnpackOffsets, &__glewTexImage3D>(s, "glTexImage3D");
    WrapGlew<Scalars, &__glewTexImage3DMultisample>(s, "glTexImage3DMultisample");
    WrapGlew<Skipped, &__glewTexStorage2D>(s, "glTexStorage2D");
    WrapGlew<Skipped, &__glewTexStorage2DMultisample>(s, "glTexStorage2DMultisample");
    WrapGlew<Skipped, &__glewTexStorage3D>(s, "glTexStorage3D");
    WrapGlew<Skipped, &__glewTexStorage3DMultisample>(s, "glTexStorage3DMultisample");
    WrapGlew<Scalars, &__glewTextureParameteri>(s, "glTextureParameteri");
    WrapGlew<Scalars, &__glewUniform1f>(s, "glUniform1f");
    // The template argument must agree with the digit in the entry's name: it sets how many floats
    // per element are copied, and the compiler cannot catch a wrong one because the signatures are
    // identical.
    WrapGlew<FloatArrays<1>::Rec, &__glewUniform1fv>(s, "glUniform1fv");
    WrapGlew<Scalars, &__glewUniform1i>(s, "glUniform1i");
    WrapGlew<Scalars, &__glewUniform2f>(s, "glUniform2f");
    WrapGlew<FloatArrays<3>::Rec, &__glewUniform3fv>(s, "glUniform3fv");
    WrapGlew<Scalars, &__glewUniform4f>(s, "glUniform4f");
    WrapGlew<FloatArrays<4>::Rec, &__glewUniform4fv>(s, "glUniform4fv");
    WrapGlew<Scalars, &__glewUniformBlockBinding>(s, "glUniformBlockBinding");
    WrapGlew<Matrix4Arrays, &__glewUniformMatrix4fv>(s, "glUniformMatrix4fv");
    WrapGlew<Scalars, &__glewVertexAttrib4f>(s, "glVertexAttrib4f");
    WrapGlew<VertexOffsets, &__glewVertexAttribPointer>(s, "glVertexAttribPointer");

    // Set last, so that no GL call made while the slots are being switched gets into the
    // recording.
    gActive = this;
}

// Ends the recording but keeps calls_ and the two counts, so the replay and any report come after
// this.
void GlCallRecording::Stop() {
    gActive = nullptr;
    // A mapping still open has no unmap in the recording to carry its bytes.
    for (size_t i = 0; i < gOpenMappings.size(); ++i) AddUnreplayable("a mapping left open");
    gOpenMappings.clear();
    // Undone in reverse, so if a slot had been saved twice its first, original value would be
    // written last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) *it->first = it->second;
    saved_.clear();
}

// Meant to run after Stop. A table entry's `real` may be one of the interposed functions below,
// which would record again while gActive is set and grow calls_ during this loop. Object names are
// passed as recorded and their creation is skipped, so the objects must still exist in the current
// context. The list is not changed, so it can be replayed repeatedly.
void GlCallRecording::Replay() const {
    for (const auto& call : calls_) call();
}

}  // namespace kel

// The GL 1.1 entries the client calls by name. Outside a recording each costs
// one more call and a test.
extern "C" {
// Each definition below follows this pattern: naming itself as the key gives it its own `real`,
// and the string must be the exact symbol for dlsym to find.
void GLAPIENTRY glBindTexture(GLenum target, GLuint texture) {
    kel::Export<kel::Scalars, &glBindTexture>("glBindTexture")(target, texture);
}
void GLAPIENTRY glClearDepth(GLclampd depth) {
    kel::Export<kel::Scalars, &glClearDepth>("glClearDepth")(depth);
}
void GLAPIENTRY glClearStencil(GLint s) {
    kel::Export<kel::Scalars, &glClearStencil>("glClearStencil")(s);
}
void GLAPIENTRY glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x,
                                    GLint y, GLsizei width, GLsizei height) {
    kel::Export<kel::Scalars, &glCopyTexSubImage2D>("glCopyTexSubImage2D")(target, level, xoffset, yoffset, x,
                                                                           y, width, height);
}
// Skipped because deleting at the replay would take away textures that the recorded calls, or the
// next replay, still name.
void GLAPIENTRY glDeleteTextures(GLsizei n, const GLuint* textures) {
    kel::Export<kel::Skipped, &glDeleteTextures>("glDeleteTextures")(n, textures);
}
void GLAPIENTRY glDepthRange(GLclampd zNear, GLclampd zFar) {
    kel::Export<kel::Scalars, &glDepthRange>("glDepthRange")(zNear, zFar);
}
void GLAPIENTRY glDrawBuffer(GLenum mode) {
    kel::Export<kel::Scalars, &glDrawBuffer>("glDrawBuffer")(mode);
}
void GLAPIENTRY glEnable(GLenum cap) {
    kel::Export<kel::Scalars, &glEnable>("glEnable")(cap);
}
void GLAPIENTRY glFlush() {
    kel::Export<kel::Scalars, &glFlush>("glFlush")();
}
// Skipped because a replay would create further textures on each run, while the recorded calls go
// on using the names returned here.
void GLAPIENTRY glGenTextures(GLsizei n, GLuint* textures) {
    kel::Export<kel::Skipped, &glGenTextures>("glGenTextures")(n, textures);
}
GLenum GLAPIENTRY glGetError() {
    return kel::Export<kel::Scalars, &glGetError>("glGetError")();
}
// Also reached by Bound for its own queries, which is why that function raises the depth first.
void GLAPIENTRY glGetIntegerv(GLenum pname, GLint* params) {
    kel::Export<kel::Scalars, &glGetIntegerv>("glGetIntegerv")(pname, params);
}
const GLubyte* GLAPIENTRY glGetString(GLenum name) {
    return kel::Export<kel::Scalars, &glGetString>("glGetString")(name);
}
void GLAPIENTRY glGetTexImage(GLenum target, GLint level, GLenum format, GLenum type, void* pixels) {
    kel::Export<kel::PackOffsets, &glGetTexImage>("glGetTexImage")(target, level, format, type, pixels);
}
GLboolean GLAPIENTRY glIsTexture(GLuint texture) {
    return kel::Export<kel::Scalars, &glIsTexture>("glIsTexture")(texture);
}
void GLAPIENTRY glPixelStorei(GLenum pname, GLint param) {
    kel::Export<kel::Scalars, &glPixelStorei>("glPixelStorei")(pname, param);
}
void GLAPIENTRY glReadBuffer(GLenum mode) {
    kel::Export<kel::Scalars, &glReadBuffer>("glReadBuffer")(mode);
}
// Recorded when a pixel pack buffer is bound, with `pixels` as an offset into it; a read into
// client memory is only counted.
void GLAPIENTRY glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                             void* pixels) {
    kel::Export<kel::PackOffsets, &glReadPixels>("glReadPixels")(x, y, width, height, format, type, pixels);
}
// Both a null `pixels` and an offset into an unpack buffer are replayed as they are. An upload
// straight from client memory is not, because its size would depend on the format and the pixel
// store state.
void GLAPIENTRY glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                             GLint border, GLenum format, GLenum type, const void* pixels) {
    kel::Export<kel::UnpackOffsets, &glTexImage2D>("glTexImage2D")(target, level, internalformat, width,
                                                                   height, border, format, type, pixels);
}
void GLAPIENTRY glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
    kel::Export<kel::Scalars, &glTexParameterf>("glTexParameterf")(target, pname, param);
}
void GLAPIENTRY glTexParameteri(GLenum target, GLenum pname, GLint param) {
    kel::Export<kel::Scalars, &glTexParameteri>("glTexParameteri")(target, pname, param);
}
void GLAPIENTRY glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                GLsizei height, GLenum format, GLenum type, const void* pixels) {
    kel::Export<kel::UnpackOffsets, &glTexSubImage2D>("glTexSubImage2D")(target, level, xoffset, yoffset,
                                                                         width, height, format, type, pixels);
}
}
