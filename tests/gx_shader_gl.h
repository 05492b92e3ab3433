// Compiling, linking and running generated shader programs on the test's GL
// context: enough of GL to draw one full-screen triangle into a small target.
#pragma once

#include <string>

#include "gx/gx_shader.h"
#include "tests/gl_test_context.h"

struct ShaderGl {
    PFNGLCREATESHADERPROC CreateShader;
    PFNGLSHADERSOURCEPROC ShaderSource;
    PFNGLCOMPILESHADERPROC CompileShader;
    PFNGLGETSHADERIVPROC GetShaderiv;
    PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog;
    PFNGLDELETESHADERPROC DeleteShader;
    PFNGLCREATEPROGRAMPROC CreateProgram;
    PFNGLATTACHSHADERPROC AttachShader;
    PFNGLLINKPROGRAMPROC LinkProgram;
    PFNGLGETPROGRAMIVPROC GetProgramiv;
    PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog;
    PFNGLDELETEPROGRAMPROC DeleteProgram;
    PFNGLUSEPROGRAMPROC UseProgram;
    PFNGLCREATEBUFFERSPROC CreateBuffers;
    PFNGLNAMEDBUFFERDATAPROC NamedBufferData;
    PFNGLBINDBUFFERBASEPROC BindBufferBase;
    PFNGLCREATEVERTEXARRAYSPROC CreateVertexArrays;
    PFNGLBINDVERTEXARRAYPROC BindVertexArray;
    PFNGLVERTEXARRAYVERTEXBUFFERPROC VertexArrayVertexBuffer;
    PFNGLENABLEVERTEXARRAYATTRIBPROC EnableVertexArrayAttrib;
    PFNGLVERTEXARRAYATTRIBFORMATPROC VertexArrayAttribFormat;
    PFNGLVERTEXARRAYATTRIBBINDINGPROC VertexArrayAttribBinding;
    PFNGLVERTEXATTRIB4FPROC VertexAttrib4f;
    PFNGLVERTEXATTRIBI4UIPROC VertexAttribI4ui;
    PFNGLCREATEFRAMEBUFFERSPROC CreateFramebuffers;
    PFNGLNAMEDFRAMEBUFFERTEXTUREPROC NamedFramebufferTexture;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
    PFNGLCREATETEXTURESPROC CreateTextures;
    PFNGLTEXTURESTORAGE2DPROC TextureStorage2D;
    PFNGLTEXTURESUBIMAGE2DPROC TextureSubImage2D;
    PFNGLTEXTUREPARAMETERIPROC TextureParameteri;
    PFNGLBINDTEXTUREUNITPROC BindTextureUnit;
    PFNGLVIEWPORTPROC Viewport;
    PFNGLCLEARCOLORPROC ClearColor;
    PFNGLCLEARPROC Clear;
    PFNGLDRAWARRAYSPROC DrawArrays;
    PFNGLREADPIXELSPROC ReadPixels;
    PFNGLCLIPCONTROLPROC ClipControl;
    PFNGLGETERRORPROC GetError;
};

// The context and its entry points; null when there is no GL 4.5 here (why says so).
const ShaderGl* shader_gl(const char** why);

// Compiles and links; 0 with the driver's messages in *log on failure.
unsigned shader_gl_program(const std::string& vs, const std::string& fs, std::string* log);

// Draws a full-screen triangle with `program` into a 4 x 4 RGBA8 target cleared
// to `clear` (RGBA bytes), with the given XF words and PS block, one vertex
// colour for both channels, and texture map 0 a 1 x 1 texture of `texel`.
// Returns the centre pixel as R | G << 8 | B << 16 | A << 24.
uint32_t shader_gl_pixel(unsigned program, const uint32_t* xf, const GxPsBlock& ps, uint32_t clear,
                         const float* vertex_colour, uint32_t texel);
