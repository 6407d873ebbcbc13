// Block codec: LZO1X-1 compression with per-call work memory, and the safe
// LZO1X decompressor that never reads or writes past its bounds.
#include "package/package.h"
#include "package/reader.h"
#include <lzo/lzo1x.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

// Needs an out buffer with room for LZO1X's worst-case growth, because the compressor is given no
// output limit. If the work memory can't be allocated, *storedLength stays unset.
int lzCompress(const unsigned char* source, uint32_t length, unsigned char* out, uint32_t* storedLength)
{
    void* work = malloc(lzreader::kCompressWork);
    if (!work)
        return LZO_E_OUT_OF_MEMORY;
    int result = lzreader::compressWith(source, length, out, storedLength, work);
    free(work);
    return result;
}

namespace lzreader {
// The compressor gets no size for its work memory, so a constant that is too small must stop the
// build instead of overrunning the buffer.
static_assert(kCompressWork >= LZO1X_1_MEM_COMPRESS, "the compressor's work memory");

int compressWith(const unsigned char* source, uint32_t length, unsigned char* out, uint32_t* storedLength, void* work)
{
    if (!work)
        return LZO_E_OUT_OF_MEMORY;
    lzo_uint n = 0;
    int result = lzo1x_1_compress(source, length, out, &n, work);
    *storedLength = (uint32_t)n;
    return result;
}
} // namespace lzreader

// *length goes in as the capacity of out and comes back as the bytes produced, overwritten even
// when the result is an error.
int lzDecompress(const unsigned char* stored, uint32_t storedLength, unsigned char* out, uint32_t* length)
{
    lzo_uint n = *length;
    int result = lzo1x_decompress_safe(stored, storedLength, out, &n, 0);
    *length = (uint32_t)n;
    return result;
}

int lzLibraryMatches() { return lzo_init() == LZO_E_OK; }

void lzSetError(char* error, size_t errorSize, const char* format, ...)
{
    // Callers that want no message may pass null or size 0; longer messages are cut to fit.
    if (!error || !errorSize)
        return;
    va_list args;
    va_start(args, format);
    vsnprintf(error, errorSize, format, args);
    va_end(args);
}
