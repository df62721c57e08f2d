#include <cstdio>

// The entry point. Start-up grows here as the subsystems it drives are built.
int main(int argc, char** argv)
{
    std::fprintf(stderr, "quillmar: the application start-up is not built yet; nothing to run.\n");
    return 0;
}
