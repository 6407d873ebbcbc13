// The package library: LZO1X-compressed package containers.
#pragma once

int lzInit();
