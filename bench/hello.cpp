// The smallest useful C++ program, built with the project's flags: the
// start-up time that quire's own start-up is compared against.
#include <iostream>

int main() {
  std::cout << "hello\n";
  return 0;
}
