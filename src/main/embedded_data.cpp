// Puts a game-data file into the executable's read-only data (QV_EMBED_FILE names it at build
// time) under the pair of symbols the entry point looks for.
#ifndef QV_EMBED_FILE
#error "QV_EMBED_FILE must name the game-data file to embed"
#endif

__asm__(
    ".section .rodata\n"
    ".global qv_embedded_data\n"
    ".type qv_embedded_data, @object\n"
    ".balign 16\n"
    "qv_embedded_data:\n"
    ".incbin \"" QV_EMBED_FILE "\"\n"
    "qv_embedded_data_end:\n"
    ".global qv_embedded_data_size\n"
    ".type qv_embedded_data_size, @object\n"
    ".balign 4\n"
    "qv_embedded_data_size:\n"
    ".long qv_embedded_data_end - qv_embedded_data\n"
    ".previous\n");
