// The runner's entry point.
#include <cstdio>

int main(int argc, char** argv) {
  std::printf("Quorvex runner\n");
  return 0;
}
