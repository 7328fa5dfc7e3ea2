// A trivial C++ program that loads the C++ library, as a program using its
// strings or streams would.
#include <iostream>

int main() {
    std::cout.flush();
}
