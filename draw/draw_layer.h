// The draw layer: the only code of the engine that calls OpenGL (beside the
// platform's context and entry-point code). 2D, 3D and the shell draw, bind,
// upload, read back and end frames through it.
//
// It keeps what it last sent the driver (capabilities, colour, texture units
// and their environment, each texture's wrap and filters, client arrays,
// buffer bindings, blend, depth, cull, stencil, matrix mode, viewport, pixel
// store) and sends a setting only when it differs. A setting that differs
// first draws the open 2D batch, whose draws were gathered under the old
// state; every read-back, upload, delete and the swap draw it first too, so
// no caller ever flushes.
//
// GL calls made with no current context are skipped (each function then only
// does its bookkeeping, and queries answer 0 or the layer's own record).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "platform/window.h"

namespace draw {

// --- Context, bookkeeping and recording ---------------------------------

// Whether a context is current, so calls are issued.
bool ready();
// Forgets all that the layer knows of the driver's state: the next setting
// of each kind is sent whatever it is. For a new context, or after code
// outside the layer may have called GL (the game's own library functions).
void forget_state();
// Says that code outside the layer may call GL behind it from now until
// the next 2D draw begins: until then nothing is taken as known.
void foreign_gl_may_run();
// Called first by every 2D draw: forgets the state when foreign GL may have
// run since (see above, and while a declared library function is bound).
void begin_2d_draw();
// Whether foreign GL may run now (until the next 2D draw).
bool foreign_gl_pending();

// Every call the layer issues from now on is appended to out as its GL name
// with its arguments ("glBindTexture(GL_TEXTURE_2D, 3)"; enums by name where
// the layer knows it, else in hex; pointers as "ptr"); null stops. The calls
// are still issued. For tests and the bench.
void record_calls(std::vector<std::string>* out);
// GL calls issued by the layer since the process started.
int64_t calls_issued();

// --- Capabilities ---------------------------------------------------------

// Switches a capability (anything glEnable takes but GL_TEXTURE_2D, which
// is a unit's: see texture_enabled). The 22 capabilities of the state cache
// (gl_state_cache.h) are kept there too.
void set_enabled(GLenum capability, bool on);
inline void enable(GLenum capability) { set_enabled(capability, true); }
inline void disable(GLenum capability) { set_enabled(capability, false); }
// What the capability will be at the next draw (asks the driver only when
// the layer does not know). GL_TEXTURE_2D answers for the selected unit.
bool is_enabled(GLenum capability);
// The same asked of the driver whatever the layer knows (and known from
// then on): for checks that must hold even against GL calls made behind
// the layer's back.
bool ask_enabled(GLenum capability);
// Asks the driver which texture unit and client unit are selected.
void ask_units();

// --- Fixed state -----------------------------------------------------------

// The current colour. A draw with a colour array leaves it unknown.
void colour(float r, float g, float b, float a);
void colour_ub(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// The current colour as the driver has it (asked only when not known).
void current_colour(GLfloat out[4]);
void blend_func(GLenum source, GLenum destination);
void alpha_func(GLenum function, float reference);
void depth_func(GLenum function);
void depth_mask(bool write);
void colour_mask(bool r, bool g, bool b, bool a);
void cull_face(GLenum face);
void front_face(GLenum winding);
void shade_model(GLenum model);
void stencil_func(GLenum function, GLint reference, GLuint mask);
void stencil_op(GLenum fail, GLenum depth_fail, GLenum pass);
void stencil_mask(GLuint mask);
void hint(GLenum target, GLenum mode);
void line_width(float width);
void point_size(float size);
// Lights, materials, fog and texture generation: sent as given (after the
// batch is drawn). Kept: the colour material mode, and the light and light
// model settings GL does not take through the modelview matrix (colours,
// spot cut-off and exponent, attenuation, two-sided lighting); positions
// and spot directions are always sent.
void light_fv(GLenum light, GLenum name, const GLfloat* values);
void light_f(GLenum light, GLenum name, GLfloat value);
void light_model_f(GLenum name, GLfloat value);
void light_model_fv(GLenum name, const GLfloat* values);
void material_fv(GLenum face, GLenum name, const GLfloat* values);
void colour_material(GLenum face, GLenum mode);
void fog_f(GLenum name, GLfloat value);
void fog_fv(GLenum name, const GLfloat* values);
void fog_i(GLenum name, GLint value);
void tex_gen_i(GLenum coordinate, GLenum name, GLint value);
void tex_gen_fv(GLenum coordinate, GLenum name, const GLfloat* values);

// --- Texture units -----------------------------------------------------------

// How many units the driver's multitexture gives (1 without it).
int32_t texture_units();
// Selects the unit later unit-less calls (parameter, upload) bind on. Units
// above 0 exist only with multitexture; there the call does nothing.
void active_texture(int32_t unit);
int32_t active_texture_unit();
// The two-dimensional texture of a unit (0: none) and whether it is on.
void bind_texture(int32_t unit, GLuint texture);
void texture_enabled(int32_t unit, bool on);
GLuint bound_texture(int32_t unit);
// Whether a texture target is on on a unit (asked, selecting it, only when
// not known).
bool unit_target_enabled(int32_t unit, GLenum target);
// The unit's texture environment (GL_TEXTURE_ENV_MODE, combine settings).
void texture_env_i(int32_t unit, GLenum name, GLint value);
void texture_env_fv(int32_t unit, GLenum name, const GLfloat* values);
// The unit's GL_TEXTURE_ENV_MODE.
GLint texture_env_mode(int32_t unit);
GLint ask_texture_env_mode(int32_t unit);
// A parameter of a texture (wrap, filters) kept per texture; binds it on
// the selected unit only when the value must be sent.
void texture_parameter(GLuint texture, GLenum name, GLint value);
// Both wraps, and both filters, of a texture.
void texture_wrap(GLuint texture, GLint wrap);
void texture_filter(GLuint texture, GLint magnify, GLint minify);

// --- Textures ---------------------------------------------------------------

// A new texture name (0 without a context or when the driver gives none).
GLuint create_texture();
// Deletes the texture (0 is ignored): the batch is drawn first, and every
// unit the layer has it bound on counts as bound to 0, as in the driver.
void delete_texture(GLuint texture);
// Uploads into a texture (bound on the selected unit). Pixels may be null.
void texture_image(GLuint texture, GLint level, GLint internal_format, GLsizei width, GLsizei height,
                   GLenum format, GLenum type, const void* pixels);
void texture_sub_image(GLuint texture, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                       GLenum format, GLenum type, const void* pixels);
// Copies a rectangle of the read buffer into the texture.
void copy_texture_sub_image(GLuint texture, GLint x_offset, GLint y_offset, GLint x, GLint y, GLsizei width,
                            GLsizei height);
// Reads level 0 of a texture; false (out untouched) without a context.
// width and height (either may be null) receive its size.
bool read_texture_image(GLuint texture, GLenum format, void* out, GLint* width, GLint* height);
// The size of level 0 of a texture.
void texture_size(GLuint texture, GLint* width, GLint* height);
// Pixel store settings (GL_PACK_*, GL_UNPACK_*), kept.
void pixel_store(GLenum name, GLint value);

// --- Buffers and client arrays ------------------------------------------------

// Whether the buffer object entry points are there (the test switch may
// have taken them).
bool has_buffer_objects();
GLuint create_buffer();
void delete_buffer(GLuint buffer);
// GL_ARRAY_BUFFER_ARB or GL_ELEMENT_ARRAY_BUFFER_ARB.
void bind_buffer(GLenum target, GLuint buffer);
GLuint bound_buffer(GLenum target);
void buffer_data(GLenum target, GLsizeiptrARB bytes, const void* data, GLenum usage);
// GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY
// (the latter of the selected client unit).
void client_array(GLenum array, bool on);
// The client unit texture coordinate arrays and pointers go to.
void client_texture_unit(int32_t unit);
int32_t client_texture_unit_selected();
// Pointers are taken in the bound array buffer: bind 0 for client memory.
void vertex_pointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void normal_pointer(GLenum type, GLsizei stride, const void* pointer);
void colour_pointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void tex_coord_pointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
// The same for a given client unit: it is selected (and the selection put
// back after) only when a value must be sent.
void unit_coord_array(int32_t unit, bool on);
void unit_tex_coord_pointer(int32_t unit, GLint size, GLenum type, GLsizei stride, const void* pointer);
// The second texture unit's coordinates for a vertex drawn next (multitexture).
void multi_tex_coord_2f(int32_t unit, GLfloat s, GLfloat t);
// The normal of the vertices drawn next without a normal array.
void normal(GLfloat x, GLfloat y, GLfloat z);

// --- Matrices ----------------------------------------------------------------

void matrix_mode(GLenum mode);
void load_identity();
void load_matrix(const GLfloat* matrix);
void mult_matrix(const GLfloat* matrix);
void push_matrix();
void pop_matrix();
void translate(GLfloat x, GLfloat y, GLfloat z);
void rotate(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
void scale(GLfloat x, GLfloat y, GLfloat z);
void ortho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble near_plane, GLdouble far_plane);
// The current matrix of a mode (GL_MODELVIEW_MATRIX etc.) as the driver has it.
void get_matrix(GLenum which, GLfloat out[16]);
// Whether the texture matrix is the identity (asked only when not known).
bool texture_matrix_is_identity();
// glPolygonMode, kept; whether both faces are filled.
void polygon_mode(GLenum face, GLenum mode);
bool polygons_filled();

// --- Targets -------------------------------------------------------------------

void viewport(GLint x, GLint y, GLsizei width, GLsizei height);
// The framebuffer drawn into (0: the window's); needs framebuffer objects.
void bind_framebuffer(GLuint framebuffer);
// Whether the framebuffer entry points are there (the test switch may have
// taken them).
bool has_framebuffer_objects();
GLuint bound_framebuffer();
GLuint create_framebuffer();
void delete_framebuffer(GLuint framebuffer);
GLuint create_renderbuffer();
void delete_renderbuffer(GLuint renderbuffer);
void bind_renderbuffer(GLuint renderbuffer);
void renderbuffer_storage(GLenum internal_format, GLsizei width, GLsizei height);
// Attaches to the bound framebuffer.
void framebuffer_texture(GLenum attachment, GLuint texture);
void framebuffer_renderbuffer(GLenum attachment, GLuint renderbuffer);
GLenum framebuffer_status();
// The colour attachment's texture of the bound framebuffer, 0 for none.
GLuint framebuffer_colour_texture();
// The buffer read-backs read (GL_BACK, GL_COLOR_ATTACHMENT0_EXT).
void read_buffer(GLenum buffer);

// --- Draws ---------------------------------------------------------------------

void draw_arrays(GLenum mode, GLint first, GLsizei count);
void draw_elements(GLenum mode, GLsizei count, GLenum type, const void* indices);
void clear_colour(float r, float g, float b, float a);
void clear(GLbitfield mask);

// --- Shader objects --------------------------------------------------------------

// The program in use (0: the fixed pipeline), kept.
void use_program(GLhandleARB program);
GLhandleARB program_in_use();
GLhandleARB ask_program();
// A compiled stage (GL_VERTEX_SHADER_ARB, GL_FRAGMENT_SHADER_ARB), or 0 with
// the driver's log in log (when given).
GLhandleARB compile_shader(GLenum kind, const char* source, std::string* log);
// A program linked from the stages (0 to skip one), or 0 with the log.
// The stages stay the caller's.
GLhandleARB link_program(GLhandleARB vertex, GLhandleARB fragment, std::string* log);
// Whether the driver has the shader-object entry points (the test switch
// may have taken them).
bool has_shader_objects();
// A stage made from source and compiled, kept whether it compiled or not
// (0 only when the driver made none): its status and log are the caller's.
GLhandleARB compile_shader_object(GLenum kind, const char* source);
// A program of the stages (0 skips one) linked and kept whether it linked
// or not, as above.
GLhandleARB link_program_object(GLhandleARB vertex, GLhandleARB fragment);
// glGetObjectParameterivARB of one value (0 without a context).
GLint object_parameter(GLhandleARB object, GLenum name);
// The object's whole info log.
std::string object_info_log(GLhandleARB object);
// Deletes a shader or program object (0 is ignored); a program in use stays
// in use, as in the driver, until another is chosen.
void delete_object(GLhandleARB object);
GLint uniform_location(GLhandleARB program, const char* name);
GLint attrib_location(GLhandleARB program, const char* name);
// Uniforms of the program in use.
void uniform_1i(GLint location, GLint value);
void uniform_1f(GLint location, GLfloat value);
void vertex_attrib_1f(GLuint index, GLfloat value);

// --- Read-backs and queries ----------------------------------------------------------

// Draws the batch, then reads pixels of the read buffer.
void read_pixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* out);
// glGetIntegerv of one value (0 without a context).
GLint get_integer(GLenum name);
void get_integers(GLenum name, GLint* out);
void get_floats(GLenum name, GLfloat* out);
// glGetError (GL_NO_ERROR without a context).
GLenum get_error();
// Drains the driver's error flags (at most a few).
void clear_errors();

// --- The end of a frame -----------------------------------------------------------

// Draws the batch and shows the back buffer of the window.
void swap(platform::WindowId window);
// Draws the batch and waits for the driver to finish every command.
void finish();
// Draws what waits before the window's buffers or the context change or
// go (a new window mode, another context, the window's end); the back
// buffer's depth is not known to be clear after.
void window_buffers_changing();

}  // namespace draw
