// The OpenGL entry points the renderer uses, looked up by name once the
// context exists. Each is a global named like the function itself.
#pragma once

#include <GL/glcorearb.h>

// Names each OpenGL function once, as a pair of pointer type and name, and lets the macro passed
// as X turn the list into code. Below, the lists become extern declarations; video_gl.cpp expands
// them again to define the pointers and look them up. A call such as glClear(...) reads as usual
// but goes through a pointer that is null until video_gl_load has run. Functions in this list are
// required by video_gl_require, while those in VIDEO_GL_OPTIONAL must be tested for null before
// use. The type must match the name, because the looked-up address is cast to it unchecked.
#define VIDEO_GL_FUNCTIONS(X)                                                                                  \
    X(PFNGLGETERRORPROC, glGetError)                                                                           \
    X(PFNGLGETSTRINGPROC, glGetString)                                                                         \
    X(PFNGLENABLEPROC, glEnable)                                                                               \
    X(PFNGLDISABLEPROC, glDisable)                                                                             \
    X(PFNGLVIEWPORTPROC, glViewport)                                                                           \
    X(PFNGLVIEWPORTINDEXEDFPROC, glViewportIndexedf)                                                           \
    X(PFNGLSCISSORPROC, glScissor)                                                                             \
    X(PFNGLCLEARPROC, glClear)                                                                                 \
    X(PFNGLCLEARCOLORPROC, glClearColor)                                                                       \
    X(PFNGLCLEARDEPTHPROC, glClearDepth)                                                                       \
    X(PFNGLCOLORMASKPROC, glColorMask)                                                                         \
    X(PFNGLDEPTHMASKPROC, glDepthMask)                                                                         \
    X(PFNGLDEPTHFUNCPROC, glDepthFunc)                                                                         \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                                         \
    X(PFNGLBLENDEQUATIONPROC, glBlendEquation)                                                                 \
    X(PFNGLLOGICOPPROC, glLogicOp)                                                                             \
    X(PFNGLCULLFACEPROC, glCullFace)                                                                           \
    X(PFNGLFRONTFACEPROC, glFrontFace)                                                                         \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                                                     \
    X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                                                       \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, glDrawElementsBaseVertex)                                               \
    X(PFNGLMULTIDRAWARRAYSPROC, glMultiDrawArrays)                                                             \
    X(PFNGLMULTIDRAWELEMENTSBASEVERTEXPROC, glMultiDrawElementsBaseVertex)                                     \
    X(PFNGLCLIPCONTROLPROC, glClipControl)                                                                     \
    X(PFNGLDEBUGMESSAGECALLBACKPROC, glDebugMessageCallback)                                                   \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                                   \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                                   \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                                 \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                                     \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                                           \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                                   \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                                 \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                                   \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                                     \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                                   \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                                         \
    X(PFNGLPROGRAMPARAMETERIPROC, glProgramParameteri)                                                         \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                                 \
    X(PFNGLGETPROGRAMBINARYPROC, glGetProgramBinary)                                                           \
    X(PFNGLPROGRAMBINARYPROC, glProgramBinary)                                                                 \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                                       \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                                       \
    X(PFNGLPROGRAMUNIFORM1IPROC, glProgramUniform1i)                                                           \
    X(PFNGLPROGRAMUNIFORM4IPROC, glProgramUniform4i)                                                           \
    X(PFNGLCREATEBUFFERSPROC, glCreateBuffers)                                                                 \
    X(PFNGLNAMEDBUFFERSTORAGEPROC, glNamedBufferStorage)                                                       \
    X(PFNGLNAMEDBUFFERSUBDATAPROC, glNamedBufferSubData)                                                       \
    X(PFNGLBINDBUFFERBASEPROC, glBindBufferBase)                                                               \
    X(PFNGLINVALIDATEBUFFERDATAPROC, glInvalidateBufferData)                                                   \
    X(PFNGLMAPNAMEDBUFFERRANGEPROC, glMapNamedBufferRange)                                                     \
    X(PFNGLFENCESYNCPROC, glFenceSync)                                                                         \
    X(PFNGLCLIENTWAITSYNCPROC, glClientWaitSync)                                                               \
    X(PFNGLDELETESYNCPROC, glDeleteSync)                                                                       \
    X(PFNGLCREATEVERTEXARRAYSPROC, glCreateVertexArrays)                                                       \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                             \
    X(PFNGLVERTEXARRAYVERTEXBUFFERPROC, glVertexArrayVertexBuffer)                                             \
    X(PFNGLVERTEXARRAYELEMENTBUFFERPROC, glVertexArrayElementBuffer)                                           \
    X(PFNGLENABLEVERTEXARRAYATTRIBPROC, glEnableVertexArrayAttrib)                                             \
    X(PFNGLVERTEXARRAYATTRIBFORMATPROC, glVertexArrayAttribFormat)                                             \
    X(PFNGLVERTEXARRAYATTRIBIFORMATPROC, glVertexArrayAttribIFormat)                                           \
    X(PFNGLVERTEXARRAYATTRIBBINDINGPROC, glVertexArrayAttribBinding)                                           \
    X(PFNGLCREATETEXTURESPROC, glCreateTextures)                                                               \
    X(PFNGLTEXTURESTORAGE2DPROC, glTextureStorage2D)                                                           \
    X(PFNGLTEXTURESUBIMAGE2DPROC, glTextureSubImage2D)                                                         \
    X(PFNGLTEXTUREPARAMETERIPROC, glTextureParameteri)                                                         \
    X(PFNGLBINDTEXTUREUNITPROC, glBindTextureUnit)                                                             \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                                                               \
    X(PFNGLGETTEXTUREIMAGEPROC, glGetTextureImage)                                                             \
    X(PFNGLREADPIXELSPROC, glReadPixels)                                                                       \
    X(PFNGLCREATESAMPLERSPROC, glCreateSamplers)                                                               \
    X(PFNGLSAMPLERPARAMETERIPROC, glSamplerParameteri)                                                         \
    X(PFNGLSAMPLERPARAMETERFPROC, glSamplerParameterf)                                                         \
    X(PFNGLBINDSAMPLERPROC, glBindSampler)                                                                     \
    X(PFNGLCREATEFRAMEBUFFERSPROC, glCreateFramebuffers)                                                       \
    X(PFNGLNAMEDFRAMEBUFFERTEXTUREPROC, glNamedFramebufferTexture)                                             \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                             \
    X(PFNGLBLITNAMEDFRAMEBUFFERPROC, glBlitNamedFramebuffer)                                                   \
    X(PFNGLCHECKNAMEDFRAMEBUFFERSTATUSPROC, glCheckNamedFramebufferStatus)

// Looked up as well, but a driver may lack them: each is null then.
#define VIDEO_GL_OPTIONAL(X)                                                                                   \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                                                     \
    X(PFNGLGETSTRINGIPROC, glGetStringi)                                                                       \
    X(PFNGLMAXSHADERCOMPILERTHREADSKHRPROC, glMaxShaderCompilerThreadsKHR)                                     \
    X(PFNGLMAXSHADERCOMPILERTHREADSARBPROC, glMaxShaderCompilerThreadsARB)

// Turns the pair PFNGLCLEARPROC, glClear into "extern PFNGLCLEARPROC glClear;". This relies on
// glcorearb.h giving only the pointer types, as it does unless GL_GLEXT_PROTOTYPES is defined;
// with real prototypes in scope the same names would be declared twice, as function and as
// variable.
#define VIDEO_GL_DECLARE(type, name) extern type name;
// Both lists are declared alike, so the compiler does not tell a required function from an
// optional one. The required list includes glClipControl and the direct state access calls such as
// glCreateBuffers and glNamedFramebufferTexture, which are core from OpenGL 4.5 on; an older
// context has to offer them as extensions, or they count as missing.
VIDEO_GL_FUNCTIONS(VIDEO_GL_DECLARE)
VIDEO_GL_OPTIONAL(VIDEO_GL_DECLARE)
#undef VIDEO_GL_DECLARE

// Fills the table through lookup, logging "video: no %s" for each missing entry
// point; returns how many were missing. The optional ones are filled quietly.
int video_gl_load(void* (*lookup)(const char* name));
// The same, ending the run when any was missing.
void video_gl_require(void* (*lookup)(const char* name));
