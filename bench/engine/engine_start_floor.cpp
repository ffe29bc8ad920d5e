// The floor for bench_engine_start: a program that links only whisper.cpp and loads the model it
// is given, as the engine host's first answer needs, then ends. Exit status 0 when it loaded.
#include <whisper.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    whisper_log_set([](enum ggml_log_level, const char*, void*) {}, nullptr);
    whisper_context_params cp = whisper_context_default_params();
    cp.use_gpu = false;
    whisper_context* ctx = whisper_init_from_file_with_params(argv[1], cp);
    if (!ctx)
        return 1;
    whisper_free(ctx);
    return 0;
}
