#!/usr/bin/env python3
"""Generates the OpenGL ES 2.0 function list and the enumerant-name table from Mesa's GLES headers.

  gles_tables.py functions OUT.h   # graphics/OpenGLES20Functions.h
  gles_tables.py enums OUT.inc     # graphics/GLEnumNames.inc
  gles_tables.py values            # prints "0xVALUE NAME" for each name of the table

Core functions keep gl2.h's prototype order; extension functions follow the slot order below,
each with its gl2ext.h signature. Enumerant values come from GLES/gl.h and GLES/glext.h, and from
GLES2/gl2.h for the names ES 1.1 only has with a suffix (the cube-map names).
"""

import re
import sys

INCLUDE = "/usr/include"

EXTENSIONS = [
    ("GL_OES_EGL_image", ["glEGLImageTargetTexture2DOES", "glEGLImageTargetRenderbufferStorageOES"]),
    ("GL_OES_get_program_binary", ["glGetProgramBinaryOES", "glProgramBinaryOES"]),
    ("GL_OES_mapbuffer", ["glMapBufferOES", "glUnmapBufferOES", "glGetBufferPointervOES"]),
    ("GL_OES_texture_3D", ["glTexImage3DOES", "glTexSubImage3DOES", "glCopyTexSubImage3DOES",
                           "glCompressedTexImage3DOES", "glCompressedTexSubImage3DOES",
                           "glFramebufferTexture3DOES"]),
    ("GL_OES_vertex_array_object", ["glBindVertexArrayOES", "glDeleteVertexArraysOES",
                                    "glGenVertexArraysOES", "glIsVertexArrayOES"]),
    ("GL_AMD_performance_monitor", ["glGetPerfMonitorGroupsAMD", "glGetPerfMonitorCountersAMD",
                                    "glGetPerfMonitorGroupStringAMD", "glGetPerfMonitorCounterStringAMD",
                                    "glGetPerfMonitorCounterInfoAMD", "glGenPerfMonitorsAMD",
                                    "glDeletePerfMonitorsAMD", "glSelectPerfMonitorCountersAMD",
                                    "glBeginPerfMonitorAMD", "glEndPerfMonitorAMD",
                                    "glGetPerfMonitorCounterDataAMD"]),
    ("GL_APPLE_framebuffer_multisample", ["glRenderbufferStorageMultisampleAPPLE",
                                          "glResolveMultisampleFramebufferAPPLE"]),
    ("GL_EXT_discard_framebuffer", ["glDiscardFramebufferEXT"]),
    ("GL_EXT_multi_draw_arrays", ["glMultiDrawArraysEXT", "glMultiDrawElementsEXT"]),
    ("GL_IMG_multisampled_render_to_texture", ["glRenderbufferStorageMultisampleIMG",
                                               "glFramebufferTexture2DMultisampleIMG"]),
    ("GL_NV_fence", ["glDeleteFencesNV", "glGenFencesNV", "glIsFenceNV", "glTestFenceNV", "glGetFenceivNV",
                     "glFinishFenceNV", "glSetFenceNV"]),
    ("GL_NV_coverage_sample", ["glCoverageMaskNV", "glCoverageOperationNV"]),
    ("GL_QCOM_driver_control", ["glGetDriverControlsQCOM", "glGetDriverControlStringQCOM",
                                "glEnableDriverControlQCOM", "glDisableDriverControlQCOM"]),
    ("GL_QCOM_extended_get", ["glExtGetTexturesQCOM", "glExtGetBuffersQCOM", "glExtGetRenderbuffersQCOM",
                              "glExtGetFramebuffersQCOM", "glExtGetTexLevelParameterivQCOM",
                              "glExtTexObjectStateOverrideiQCOM", "glExtGetTexSubImageQCOM",
                              "glExtGetBufferPointervQCOM"]),
    ("GL_QCOM_extended_get2", ["glExtGetShadersQCOM", "glExtGetProgramsQCOM", "glExtIsProgramBinaryQCOM",
                               "glExtGetProgramBinarySourceQCOM"]),
    ("GL_QCOM_tiled_rendering", ["glStartTilingQCOM", "glEndTilingQCOM"]),
]

ENUM_NAMES = """
GL_ZERO GL_ONE GL_LINE_LOOP GL_LINE_STRIP GL_TRIANGLES GL_TRIANGLE_STRIP GL_TRIANGLE_FAN GL_ADD GL_NEVER
GL_LESS GL_EQUAL GL_LEQUAL GL_GREATER GL_NOTEQUAL GL_GEQUAL GL_ALWAYS GL_SRC_COLOR GL_ONE_MINUS_SRC_COLOR
GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA GL_DST_ALPHA GL_ONE_MINUS_DST_ALPHA GL_DST_COLOR GL_ONE_MINUS_DST_COLOR
GL_SRC_ALPHA_SATURATE GL_FRONT GL_BACK GL_FRONT_AND_BACK GL_INVALID_ENUM GL_INVALID_VALUE
GL_INVALID_OPERATION GL_STACK_OVERFLOW GL_STACK_UNDERFLOW GL_OUT_OF_MEMORY GL_EXP GL_EXP2 GL_CW GL_CCW
GL_CURRENT_COLOR GL_CURRENT_NORMAL GL_CURRENT_TEXTURE_COORDS GL_POINT_SMOOTH GL_POINT_SIZE
GL_SMOOTH_POINT_SIZE_RANGE GL_LINE_SMOOTH GL_LINE_WIDTH GL_SMOOTH_LINE_WIDTH_RANGE GL_CULL_FACE
GL_CULL_FACE_MODE GL_FRONT_FACE GL_LIGHTING GL_LIGHT_MODEL_TWO_SIDE GL_LIGHT_MODEL_AMBIENT GL_SHADE_MODEL
GL_COLOR_MATERIAL GL_FOG GL_FOG_DENSITY GL_FOG_START GL_FOG_END GL_FOG_MODE GL_FOG_COLOR GL_DEPTH_RANGE
GL_DEPTH_TEST GL_DEPTH_WRITEMASK GL_DEPTH_CLEAR_VALUE GL_DEPTH_FUNC GL_STENCIL_TEST GL_STENCIL_CLEAR_VALUE
GL_STENCIL_FUNC GL_STENCIL_VALUE_MASK GL_STENCIL_FAIL GL_STENCIL_PASS_DEPTH_FAIL GL_STENCIL_PASS_DEPTH_PASS
GL_STENCIL_REF GL_STENCIL_WRITEMASK GL_MATRIX_MODE GL_NORMALIZE GL_VIEWPORT GL_MODELVIEW_STACK_DEPTH
GL_PROJECTION_STACK_DEPTH GL_TEXTURE_STACK_DEPTH GL_MODELVIEW_MATRIX GL_PROJECTION_MATRIX
GL_TEXTURE_MATRIX GL_ALPHA_TEST GL_ALPHA_TEST_FUNC GL_ALPHA_TEST_REF GL_DITHER GL_BLEND_DST GL_BLEND_SRC
GL_BLEND GL_LOGIC_OP_MODE GL_COLOR_LOGIC_OP GL_SCISSOR_BOX GL_SCISSOR_TEST GL_COLOR_CLEAR_VALUE
GL_COLOR_WRITEMASK GL_PERSPECTIVE_CORRECTION_HINT GL_POINT_SMOOTH_HINT GL_LINE_SMOOTH_HINT GL_FOG_HINT
GL_UNPACK_ALIGNMENT GL_PACK_ALIGNMENT GL_ALPHA_SCALE GL_MAX_LIGHTS GL_MAX_CLIP_PLANES GL_MAX_TEXTURE_SIZE
GL_MAX_MODELVIEW_STACK_DEPTH GL_MAX_PROJECTION_STACK_DEPTH GL_MAX_TEXTURE_STACK_DEPTH GL_MAX_VIEWPORT_DIMS
GL_SUBPIXEL_BITS GL_RED_BITS GL_GREEN_BITS GL_BLUE_BITS GL_ALPHA_BITS GL_DEPTH_BITS GL_STENCIL_BITS
GL_TEXTURE_2D GL_DONT_CARE GL_FASTEST GL_NICEST GL_AMBIENT GL_DIFFUSE GL_SPECULAR GL_POSITION
GL_SPOT_DIRECTION GL_SPOT_EXPONENT GL_SPOT_CUTOFF GL_CONSTANT_ATTENUATION GL_LINEAR_ATTENUATION
GL_QUADRATIC_ATTENUATION GL_BYTE GL_UNSIGNED_BYTE GL_SHORT GL_UNSIGNED_SHORT GL_FLOAT GL_FIXED GL_CLEAR
GL_AND GL_AND_REVERSE GL_COPY GL_AND_INVERTED GL_NOOP GL_XOR GL_OR GL_NOR GL_EQUIV GL_INVERT GL_OR_REVERSE
GL_COPY_INVERTED GL_OR_INVERTED GL_NAND GL_SET GL_EMISSION GL_SHININESS GL_AMBIENT_AND_DIFFUSE
GL_MODELVIEW GL_PROJECTION GL_TEXTURE GL_ALPHA GL_RGB GL_RGBA GL_LUMINANCE GL_LUMINANCE_ALPHA GL_FLAT
GL_SMOOTH GL_KEEP GL_REPLACE GL_INCR GL_DECR GL_VENDOR GL_RENDERER GL_VERSION GL_EXTENSIONS GL_MODULATE
GL_DECAL GL_TEXTURE_ENV_MODE GL_TEXTURE_ENV_COLOR GL_TEXTURE_ENV GL_NEAREST GL_LINEAR
GL_NEAREST_MIPMAP_NEAREST GL_LINEAR_MIPMAP_NEAREST GL_NEAREST_MIPMAP_LINEAR GL_LINEAR_MIPMAP_LINEAR
GL_TEXTURE_MAG_FILTER GL_TEXTURE_MIN_FILTER GL_TEXTURE_WRAP_S GL_TEXTURE_WRAP_T GL_REPEAT
GL_POLYGON_OFFSET_UNITS GL_CLIP_PLANE0 GL_CLIP_PLANE1 GL_CLIP_PLANE2 GL_CLIP_PLANE3 GL_CLIP_PLANE4
GL_CLIP_PLANE5 GL_LIGHT0 GL_LIGHT1 GL_LIGHT2 GL_LIGHT3 GL_LIGHT4 GL_LIGHT5 GL_LIGHT6 GL_LIGHT7
GL_UNSIGNED_SHORT_4_4_4_4 GL_UNSIGNED_SHORT_5_5_5_1 GL_POLYGON_OFFSET_FILL GL_POLYGON_OFFSET_FACTOR
GL_RESCALE_NORMAL GL_TEXTURE_BINDING_2D GL_VERTEX_ARRAY GL_NORMAL_ARRAY GL_COLOR_ARRAY
GL_TEXTURE_COORD_ARRAY GL_VERTEX_ARRAY_SIZE GL_VERTEX_ARRAY_TYPE GL_VERTEX_ARRAY_STRIDE
GL_NORMAL_ARRAY_TYPE GL_NORMAL_ARRAY_STRIDE GL_COLOR_ARRAY_SIZE GL_COLOR_ARRAY_TYPE GL_COLOR_ARRAY_STRIDE
GL_TEXTURE_COORD_ARRAY_SIZE GL_TEXTURE_COORD_ARRAY_TYPE GL_TEXTURE_COORD_ARRAY_STRIDE
GL_VERTEX_ARRAY_POINTER GL_NORMAL_ARRAY_POINTER GL_COLOR_ARRAY_POINTER GL_TEXTURE_COORD_ARRAY_POINTER
GL_MULTISAMPLE GL_SAMPLE_ALPHA_TO_COVERAGE GL_SAMPLE_ALPHA_TO_ONE GL_SAMPLE_COVERAGE GL_SAMPLE_BUFFERS
GL_SAMPLES GL_SAMPLE_COVERAGE_VALUE GL_SAMPLE_COVERAGE_INVERT GL_POINT_SIZE_MIN GL_POINT_SIZE_MAX
GL_POINT_FADE_THRESHOLD_SIZE GL_POINT_DISTANCE_ATTENUATION GL_CLAMP_TO_EDGE GL_GENERATE_MIPMAP
GL_GENERATE_MIPMAP_HINT GL_UNSIGNED_SHORT_5_6_5 GL_ALIASED_POINT_SIZE_RANGE GL_ALIASED_LINE_WIDTH_RANGE
GL_TEXTURE0 GL_TEXTURE1 GL_TEXTURE2 GL_TEXTURE3 GL_TEXTURE4 GL_TEXTURE5 GL_TEXTURE6 GL_TEXTURE7
GL_TEXTURE8 GL_TEXTURE9 GL_TEXTURE10 GL_TEXTURE11 GL_TEXTURE12 GL_TEXTURE13 GL_TEXTURE14 GL_TEXTURE15
GL_TEXTURE16 GL_TEXTURE17 GL_TEXTURE18 GL_TEXTURE19 GL_TEXTURE20 GL_TEXTURE21 GL_TEXTURE22 GL_TEXTURE23
GL_TEXTURE24 GL_TEXTURE25 GL_TEXTURE26 GL_TEXTURE27 GL_TEXTURE28 GL_TEXTURE29 GL_TEXTURE30 GL_TEXTURE31
GL_ACTIVE_TEXTURE GL_CLIENT_ACTIVE_TEXTURE GL_MAX_TEXTURE_UNITS GL_SUBTRACT GL_TEXTURE_CUBE_MAP
GL_TEXTURE_BINDING_CUBE_MAP GL_TEXTURE_CUBE_MAP_POSITIVE_X GL_TEXTURE_CUBE_MAP_NEGATIVE_X
GL_TEXTURE_CUBE_MAP_POSITIVE_Y GL_TEXTURE_CUBE_MAP_NEGATIVE_Y GL_TEXTURE_CUBE_MAP_POSITIVE_Z
GL_TEXTURE_CUBE_MAP_NEGATIVE_Z GL_MAX_CUBE_MAP_TEXTURE_SIZE GL_COMBINE GL_COMBINE_RGB GL_COMBINE_ALPHA
GL_RGB_SCALE GL_ADD_SIGNED GL_INTERPOLATE GL_CONSTANT GL_PRIMARY_COLOR GL_PREVIOUS GL_SRC0_RGB
GL_SRC1_RGB GL_SRC2_RGB GL_SRC0_ALPHA GL_SRC1_ALPHA GL_SRC2_ALPHA GL_OPERAND0_RGB GL_OPERAND1_RGB
GL_OPERAND2_RGB GL_OPERAND0_ALPHA GL_OPERAND1_ALPHA GL_OPERAND2_ALPHA GL_NUM_COMPRESSED_TEXTURE_FORMATS
GL_COMPRESSED_TEXTURE_FORMATS GL_DOT3_RGB GL_DOT3_RGBA GL_BUFFER_SIZE GL_BUFFER_USAGE GL_POINT_SPRITE_OES
GL_COORD_REPLACE_OES GL_ARRAY_BUFFER GL_ELEMENT_ARRAY_BUFFER GL_ARRAY_BUFFER_BINDING
GL_ELEMENT_ARRAY_BUFFER_BINDING GL_VERTEX_ARRAY_BUFFER_BINDING GL_NORMAL_ARRAY_BUFFER_BINDING
GL_COLOR_ARRAY_BUFFER_BINDING GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING GL_STATIC_DRAW GL_DYNAMIC_DRAW
GL_POINT_SIZE_ARRAY_TYPE_OES GL_POINT_SIZE_ARRAY_STRIDE_OES GL_POINT_SIZE_ARRAY_POINTER_OES
GL_PALETTE4_RGB8_OES GL_PALETTE4_RGBA8_OES GL_PALETTE4_R5_G6_B5_OES GL_PALETTE4_RGBA4_OES
GL_PALETTE4_RGB5_A1_OES GL_PALETTE8_RGB8_OES GL_PALETTE8_RGBA8_OES GL_PALETTE8_R5_G6_B5_OES
GL_PALETTE8_RGBA4_OES GL_PALETTE8_RGB5_A1_OES GL_IMPLEMENTATION_COLOR_READ_TYPE_OES
GL_IMPLEMENTATION_COLOR_READ_FORMAT_OES GL_POINT_SIZE_ARRAY_OES GL_POINT_SIZE_ARRAY_BUFFER_BINDING_OES
""".split()

PROTOTYPE = re.compile(r"GL_APICALL\s+(.+?)\s*GL_APIENTRY\s+(\w+)\s*\((.*?)\);")


def prototypes(path):
    found = {}
    order = []
    for match in PROTOTYPE.finditer(open(path).read()):
        result, name, params = match.groups()
        if name not in found:
            order.append(name)
        found[name] = (result.replace(" *", "*").strip(), params.strip())
    return found, order


def signature(result, params):
    params = re.sub(r"\s*\*\s*", "* ", params).replace("* const* ", "* const* ")
    if params in ("void", ""):
        return result, "()", "()"
    names = []
    for param in params.split(","):
        names.append(re.findall(r"\w+", param)[-1])
    return result, "(" + re.sub(r"\s+", " ", params).replace(" ,", ",") + ")", "(" + ", ".join(names) + ")"


def write_functions(out):
    core, core_order = prototypes(INCLUDE + "/GLES2/gl2.h")
    ext, _ = prototypes(INCLUDE + "/GLES2/gl2ext.h")
    lines = [
        "#pragma once",
        "// The functions of the OpenGL ES 2.0 call interface in slot order, as",
        "// X(result type, name, (parameters), (arguments)[, extension]), so that every context declares",
        "// and forwards the same list. Generated by tools/gles_tables.py from Mesa's GLES2 headers.",
        "",
        "#include <GLES2/gl2.h>",
        "#include <GLES2/gl2ext.h>",
        "",
        "// The core functions in gl2.h's order.",
        "#define QZ_GLES20_CORE_FUNCTIONS(X) \\",
    ]
    entries = []
    for name in core_order:
        result, params, args = signature(*core[name])
        entries.append("    X(%s, %s, %s, %s)" % (result, name, params, args))
    lines.append(" \\\n".join(entries))
    lines += ["", "// The extension functions in slot order, each with the extension that provides it.",
              "#define QZ_GLES20_EXTENSION_FUNCTIONS(X) \\"]
    entries = []
    for extension, names in EXTENSIONS:
        for name in names:
            result, params, args = signature(*ext[name])
            entries.append('    X(%s, %s, %s, %s, "%s")' % (result, name, params, args, extension))
    lines.append(" \\\n".join(entries))
    lines += ["", "// Declares each function of a list as an override, in a context class.",
              "#define QZ_GLES20_DECLARE_OVERRIDE(result, name, parameters, ...) result name parameters override;",
              ""]
    assert len(core_order) == 142 and len(entries) == 62
    open(out, "w").write("\n".join(lines))


def enum_values():
    values = {}
    for header in ("GLES2/gl2.h", "GLES/glext.h", "GLES/gl.h"):
        for name, value in re.findall(r"#define\s+(GL_\w+)\s+(0x[0-9A-Fa-f]+|\d+)\b", open(INCLUDE + "/" + header).read()):
            values[name] = int(value, 0)
    table = [(values[name], name) for name in ENUM_NAMES]
    assert len(table) == 350 and len({v for v, _ in table}) == 350
    assert table == sorted(table), "names out of value order"
    return table


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "functions":
        write_functions(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "enums":
        rows = ["// The enumerant-name table's names and values. Generated by tools/gles_tables.py from Mesa's",
                "// GLES headers."]
        rows += ['{0x%04X, "%s"},' % row for row in enum_values()]
        open(sys.argv[2], "w").write("\n".join(rows) + "\n")
    elif len(sys.argv) == 2 and sys.argv[1] == "values":
        for value, name in enum_values():
            print("0x%04X %s" % (value, name))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
