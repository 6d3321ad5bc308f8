// The floor of the start-up bench: what any SDL2 + OpenGL program pays to
// show its first frame. A window and a compatibility context as the engine
// asks for them, one 32 x 32 sprite (a texture drawn as a quad), one swap;
// then the frame is reported the way the engine reports its frames (the
// count written to KVX_FRAME_COUNT_FILE) and the program waits to be ended.
#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int, char**) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_Window* window = SDL_CreateWindow("Floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, SDL_WINDOW_OPENGL);
  if (window == nullptr) return 1;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (context == nullptr) return 1;
  std::vector<unsigned char> pixels(32 * 32 * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 255;
    pixels[i + 1] = 160;
    pixels[i + 2] = 0;
    pixels[i + 3] = 255;
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glViewport(0, 0, 640, 480);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 640, 480, 0, -1, 1);
  glClearColor(0.06f, 0.19f, 0.38f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_TEXTURE_2D);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2i(304, 224);
  glTexCoord2f(1, 0);
  glVertex2i(336, 224);
  glTexCoord2f(1, 1);
  glVertex2i(336, 256);
  glTexCoord2f(0, 1);
  glVertex2i(304, 256);
  glEnd();
  SDL_GL_SwapWindow(window);
  if (const char* name = std::getenv("KVX_FRAME_COUNT_FILE")) {
    const std::string sibling = std::string(name) + ".new";
    if (FILE* file = std::fopen(sibling.c_str(), "w")) {
      std::fputs("1\n", file);
      std::fclose(file);
      std::rename(sibling.c_str(), name);
    }
  }
  for (;;) SDL_Delay(1000);
}
