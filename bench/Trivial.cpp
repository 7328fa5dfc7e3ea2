// The smallest C++ program: what any process of this build takes.
int main() {}
