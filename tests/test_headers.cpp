// Compiles the precompiled headers that every test shares (see CMakeLists.txt).
int main() {
    return 0;
}
