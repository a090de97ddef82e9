/* The yardstick for kaldo's file runs: a plain program that applies kaldo's
 * line rules for files and one 256-byte map, through 64 KiB read and write
 * buffers.
 *
 *   reference MAP SOURCE DEST
 *
 * MAP is a 256-byte file: byte b of the text becomes MAP[b]. The line rules:
 * CR ends a line, an LF right after it is part of that end; a lone LF is data
 * inside the line, and so is a CR that follows one or more such LFs; NUL is
 * dropped; 1Ah ends the data; a last line without an end still counts; every
 * line is written with CR LF; a line of more than 32766 bytes is an error.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

enum { kBlock = 65536, kMaxLine = 32766 };

/* What a byte does to the reader; 0 for an ordinary byte. */
enum { kPlain, kNul, kCr, kLf, kEnd };

static unsigned char map[256];
static unsigned char kind[256];
static unsigned char in[kBlock];
static unsigned char out[kBlock];
static size_t held;
static int dest;

static void fail(const char *what, const char *name) {
  fprintf(stderr, "reference: %s: %s\n", what, name);
  exit(1);
}

static void flush(void) {
  size_t done = 0;
  while (done < held) {
    ssize_t wrote = write(dest, out + done, held - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) fail("cannot write", "destination");
    done += (size_t)wrote;
  }
  held = 0;
}

/* Output goes out in whole 64 KiB blocks, the rest at the end. */
static inline void put(unsigned char byte) {
  if (held == kBlock) flush();
  out[held++] = byte;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: reference MAP SOURCE DEST\n");
    return 2;
  }
  int map_file = open(argv[1], O_RDONLY);
  if (map_file < 0 || read(map_file, map, sizeof map) != (ssize_t)sizeof map) fail("cannot read a 256-byte map", argv[1]);
  close(map_file);
  int source = open(argv[2], O_RDONLY);
  if (source < 0) fail("cannot open", argv[2]);
  dest = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (dest < 0) fail("cannot open", argv[3]);
  kind[0x00] = kNul;
  kind[0x0D] = kCr;
  kind[0x0A] = kLf;
  kind[0x1A] = kEnd;

  /* after_cr: the byte before was a line-ending CR; after_lf: the bytes
   * before were lone LFs; open: a line has begun (some byte of it was read). */
  int after_cr = 0, after_lf = 0, open_line = 0, ended = 0;
  size_t length = 0;
  while (!ended) {
    ssize_t got = read(source, in, sizeof in);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail("cannot read", argv[2]);
    if (got == 0) break;
    for (size_t i = 0; i < (size_t)got; i++) {
      /* A run of ordinary bytes in the middle of a line: mapped in one
       * loop, as far as the input and the output block reach. */
      if (!after_cr && !after_lf && kind[in[i]] == kPlain) {
        size_t room = kBlock - held, left = (size_t)got - i;
        size_t stop = i + (room < left ? room : left), first = i;
        while (i < stop && kind[in[i]] == kPlain) {
          out[held + (i - first)] = map[in[i]];
          i++;
        }
        held += i - first;
        length += i - first;
        open_line = 1;
        if (length > kMaxLine) fail("line longer than 32766 bytes in", argv[2]);
        if (held == kBlock) flush();
        if (i == (size_t)got) break;
      }
      unsigned char byte = in[i];
      unsigned char what = kind[byte];
      if (after_cr) {
        after_cr = 0;
        if (what == kLf) continue;
      }
      if (what == kEnd) {
        ended = 1;
        break;
      }
      open_line = 1;
      if (what == kNul) {
        after_lf = 0;
        continue;
      }
      if (what == kCr && !after_lf) {
        put(0x0D);
        put(0x0A);
        after_cr = 1;
        open_line = 0;
        length = 0;
        continue;
      }
      after_lf = what == kLf;
      if (++length > kMaxLine) fail("line longer than 32766 bytes in", argv[2]);
      put(map[byte]);
    }
  }
  if (open_line) {
    put(0x0D);
    put(0x0A);
  }
  flush();
  if (close(dest) != 0) fail("cannot close", argv[3]);
  return 0;
}
