#!/usr/bin/env bash
# gen_corpus.sh -- a deterministic benchmark corpus made from nothing but a fixed key.
#
#   gen_corpus.sh [--size MB] [--small N] [--big MB] DIR
#
# Writes under DIR:
#   corpus/   a mixed tree of --size MB (default 200): text 40 %, binaries 25 %, already
#             compressed (.gz) 15 %, random bytes 20 %, in files of 64 KiB .. 8 MiB
#   small/    --small N files (default 10000) of 1 .. 8 KiB (60 % text, 30 % binary,
#             10 % random) in folders of 100
#   big/mixed_1g.bin  only with --big MB (> 0): one file of that size in slabs of the four kinds
#   manifest  counts, sizes and the SHA-256 of the per-file hashes
#
#   gen_corpus.sh --stream text|bin|random BYTES    writes that many bytes of one kind to stdout
#
# The layout is the one of ../shared/bench/make_corpus.sh, which builds its corpus from the
# files of the machine; this one reads no system file, so every machine with the same tools
# gets the same bytes. All pseudo-random choices come from an AES-256-CTR keystream with a
# fixed key. Text is made of invented words with a Zipf-like frequency, binaries of repeated
# instruction-like byte patterns, string tables, offset tables and zero runs: bzip2 packs
# them about as well as real text and executables.
#
# Needs: bash, perl, openssl, gzip. About 20 s per 100 MB on one core.
set -euo pipefail
export LC_ALL=C

size=200 small=10000 big=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --size) size=$2; shift 2 ;;
    --small) small=$2; shift 2 ;;
    --big) big=$2; shift 2 ;;
    --stream) stream_kind=$2 stream_bytes=$3; shift 3 ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    -*) echo "gen_corpus.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[[ -n ${stream_kind:-} || $# -eq 1 ]] || { echo "usage: gen_corpus.sh [--size MB] [--small N] [--big MB] DIR" >&2; exit 2; }
for n in "$size" "$small" "$big"; do
  [[ $n =~ ^[0-9]+$ ]] || { echo "gen_corpus.sh: not a number: $n" >&2; exit 2; }
done
for tool in perl openssl gzip; do
  command -v "$tool" >/dev/null || { echo "gen_corpus.sh: $tool is missing" >&2; exit 1; }
done
D=${1:-}
KEY=5ea1edc4a3be0c5c0a1c0ffee0ddba11ab1e5eed5a17ed0f0cacc1a55b0a7c0d


# The generator. Kinds: text, bin, random. "stream KIND IV BYTES" writes to stdout; "files KIND
# IV BYTES PREFIX EXT" cuts the stream into files of cycling sizes; "small ..." and "big ..."
# make the other parts.
gen() {
  perl -e '
use strict; use warnings; use IO::Compress::Gzip ();
my $key = shift @ARGV;
my $MiB = 1048576;

# --- keystream -------------------------------------------------------------------------
my ($ks, $pool, @u16) = (undef, "");
sub keystream { my ($iv) = @_;
  # (openssl complains when the reader stops early: hush it)
  open(my $fh, "-|", sprintf("openssl enc -aes-256-ctr -K %s -iv %032x -nosalt -in /dev/zero 2>/dev/null",
       $key, $iv)) or die "openssl: $!";
  binmode $fh; $ks = $fh; @u16 = (); }
sub rawbytes { my ($n) = @_; my $buf = ""; my $got = 0;
  while ($got < $n) { my $r = read($ks, $buf, $n - $got, $got); die "keystream ended" unless $r; $got += $r; }
  return $buf; }
sub r16 { @u16 = unpack("v*", rawbytes(65536)) unless @u16; return pop @u16; }

# --- text ---------------------------------------------------------------------------------
my (@vocab, @zipf, @phrase);
sub init_text {
  return if @vocab;
  my $letters = "eeeeeeeeeeeettttttttaaaaaaaaooooooooiiiiiiinnnnnnnssssssshhhhhhrrrrrrdddd"
              . "lllllccccuuummmwwffggyyppbbvkjxqz";
  my $L = length $letters;
  my %seen;
  while (@vocab < 8192) {
    my $len = 2 + (r16() % 5) + (r16() % 5);
    my $w = join "", map { substr($letters, r16() % $L, 1) } 1 .. $len;
    next if $seen{$w}++; push @vocab, $w; }
  # index = 8192^u - 1 for u uniform: frequency falls roughly as 1/rank
  @zipf = map { int(exp(log(8192) * $_ / 65536)) - 1 } 0 .. 65535;
  # set phrases give the repetition of real prose and documentation
  for (1 .. 2048) { push @phrase, join(" ", map { $vocab[$zipf[r16()]] } 1 .. 2 + r16() % 4) }
}
sub text { my ($n) = @_; init_text(); my $out = ""; my $cap = 1; my $lines = 0;
  while (length($out) < $n) {
    my $line = "";
    while (length($line) < 64) {
      my $w = r16() % 100 < 35 ? $phrase[$zipf[r16()] % 2048] : $vocab[$zipf[r16()]];
      $w = ucfirst $w if $cap; $cap = 0;
      my $p = r16() % 100;
      if ($p < 7) { $w .= "." ; $cap = 1 } elsif ($p < 14) { $w .= "," }
      elsif ($p == 14) { $w .= sprintf(" %d", r16() % 2000) }
      $line .= ($line eq "" ? "" : " ") . $w; }
    $out .= $line . "\n";
    if (++$lines % (4 + r16() % 8) == 0) { $out .= "\n"; $cap = 1 } }
  return substr($out, 0, $n); }

# --- binaries -----------------------------------------------------------------------------
my @tmpl;
sub init_bin {
  return if @tmpl;
  init_text();
  for (1 .. 512) { push @tmpl, rawbytes(2 + r16() % 6) } }
sub bin { my ($n) = @_; init_bin(); my $out = "";
  while (length($out) < $n) {
    my $kind = r16() % 20; my $page = "";
    if ($kind < 13) {          # code: frequent patterns, some with small displacements
      while (length($page) < 4096) {
        $page .= $tmpl[$zipf[r16()] % 512];
        my $d = r16();
        $page .= pack("V", ($d & 0x8000) ? 0xFFFFFF00 | ($d & 0xFF) : $d & 0xFFF) if $d % 2 == 0; }
    } elsif ($kind < 16) {     # string table
      while (length($page) < 4096) {
        $page .= join("_", map { $vocab[$zipf[r16()]] } 1 .. 1 + r16() % 3) . "\0" }
    } elsif ($kind < 19) {     # offset table: ascending 64-bit values with small steps
      my $v = 0x400000 + r16() * 16;
      while (length($page) < 4096) { $v += 8 * (1 + r16() % 64); $page .= pack("Q<", $v) }
    } else {                   # padding
      $page = "\0" x 4096; }
    $out .= substr($page, 0, 4096); }
  return substr($out, 0, $n); }

# gzip -9 without name and time: the same bytes every run (for the same zlib)
sub gz { my ($in) = @_; my $out;
  IO::Compress::Gzip::gzip(\$in => \$out, -Level => 9, Minimal => 1) or die "gzip failed";
  return $out; }

sub chunk { my ($kind, $n) = @_;
  return $kind eq "text" ? text($n) : $kind eq "bin" ? bin($n) : rawbytes($n); }

# --- commands -----------------------------------------------------------------------------
my @cycle = map { $_ * 1024 } (4096, 1024, 256, 2048, 512, 8192, 64, 3072, 128, 1536);
my $cmd = shift @ARGV;
if ($cmd eq "stream") {
  my ($kind, $iv, $total) = @ARGV; keystream($iv); binmode STDOUT;
  for (my $done = 0; $done < $total; $done += $MiB) {
    print chunk($kind, $total - $done < $MiB ? $total - $done : $MiB); }
} elsif ($cmd eq "files") {
  my ($kind, $iv, $total, $prefix, $ext) = @ARGV; keystream($iv);
  my ($i, $done) = (0, 0);
  while ($done < $total) {
    my $n = $cycle[$i % @cycle]; $n = $total - $done if $n > $total - $done;
    open(my $o, ">", sprintf("%s_%03d.%s", $prefix, $i, $ext)) or die "$prefix: $!"; binmode $o;
    for (my $k = 0; $k < $n; $k += $MiB) { print $o chunk($kind, $n - $k < $MiB ? $n - $k : $MiB) }
    close $o or die; $done += $n; $i++; }
} elsif ($cmd eq "gzfiles") {
  # complete .gz files of text and binaries found nowhere else, until the budget is met
  my ($iv, $total, $prefix) = @ARGV; keystream($iv);
  my ($i, $done) = (0, 0);
  while ($done < $total) {
    my $src = $i % 2 ? bin(3 * (1 + $i % 4) * $MiB) : text(3 * (1 + $i % 4) * $MiB);
    my $z = gz($src);
    $z = substr($z, 0, $total - $done) if length($z) > $total - $done + $MiB;
    open(my $o, ">", sprintf("%s_%03d.gz", $prefix, $i)) or die "$prefix: $!"; binmode $o;
    print $o $z; close $o or die; $done += length $z; $i++; }
} elsif ($cmd eq "small") {
  my ($iv, $count, $dir) = @ARGV; keystream($iv);
  for my $i (0 .. $count - 1) {
    my $size = 1024 + (r16() * 65536 + r16()) % 7169;        # 1024 .. 8192 bytes
    my $m = $i % 10; my ($kind, $ext) = $m < 6 ? ("text", "txt") : $m < 9 ? ("bin", "bin") : ("random", "dat");
    my $d = sprintf("%s/d%03d", $dir, int($i / 100)); mkdir $d unless -d $d;
    open(my $o, ">", sprintf("%s/f%05d.%s", $d, $i, $ext)) or die "$d: $!"; binmode $o;
    print $o chunk($kind, $size); close $o or die; }
} elsif ($cmd eq "big") {
  # slabs of 256 KiB .. 2 MiB; T 8, B 5, C 3, R 4 of 20; C slabs are gzip of text and binary
  my ($iv, $total, $path) = @ARGV; keystream($iv);
  open(my $o, ">", $path) or die "$path: $!"; binmode $o;
  my @pat = split //, "TBTCTRBTTBRTCBTRTCBR"; my ($i, $done) = (0, 0);
  while ($done < $total) {
    my $k = $pat[$i % @pat]; my $n = 262144 * (1 + ($i * 7) % 8);
    $n = $total - $done if $n > $total - $done; my $buf;
    if ($k eq "T") { $buf = text($n) } elsif ($k eq "B") { $buf = bin($n) } elsif ($k eq "R") { $buf = rawbytes($n) }
    else { $buf = "";
      while (length($buf) < $n) { $buf .= gz($i % 2 ? text(3 * $n) : bin(3 * $n)) }
      $buf = substr($buf, 0, $n); }
    print $o $buf; $done += $n; $i++; }
  close $o or die;
} else { die "unknown command $cmd" }
' "$KEY" "$@"
}

if [[ -n ${stream_kind:-} ]]; then gen stream "$stream_kind" 1 "$stream_bytes"; exit; fi

rm -rf "$D/corpus" "$D/small" "$D/big" "$D/manifest"
mkdir -p "$D/corpus/text" "$D/corpus/bin" "$D/corpus/compressed" "$D/corpus/random" "$D/small"

MiB=1048576
text=$((size * MiB * 40 / 100)) binary=$((size * MiB * 25 / 100))
compressed=$((size * MiB * 15 / 100)) random=$((size * MiB - text - binary - compressed))

# Text and compressed parts (the slow ones) in the background; `wait PID` returns the job's
# status, so set -e stops on a failure there too.
gen files text 1 "$text" "$D/corpus/text/doc" txt & text_job=$!
gen gzfiles 6 "$compressed" "$D/corpus/compressed/pack" & gz_job=$!
gen files bin 2 "$binary" "$D/corpus/bin/prog" bin
gen files random 3 "$random" "$D/corpus/random/rand" bin
gen small 4 "$small" "$D/small"
wait "$text_job"
wait "$gz_job"
if [[ $big -gt 0 ]]; then
  mkdir -p "$D/big"
  gen big 5 $((big * MiB)) "$D/big/mixed_1g.bin"
fi

{
  echo "# generated by gen_corpus.sh --size $size --small $small --big $big"
  for d in text bin compressed random; do
    printf '%-12s files=%-5s bytes=%s\n' "$d" "$(find "$D/corpus/$d" -type f | wc -l)" \
      "$(find "$D/corpus/$d" -type f -printf '%s\n' | awk '{s+=$1} END{print s+0}')"
  done
  printf '%-12s files=%-5s bytes=%s\n' small "$(find "$D/small" -type f | wc -l)" \
    "$(find "$D/small" -type f -printf '%s\n' | awk '{s+=$1} END{print s+0}')"
  [[ $big -gt 0 ]] && printf '%-12s files=1     bytes=%s\n' big "$(stat -c %s "$D/big/mixed_1g.bin")"
  echo "sha256 $(cd "$D" && find corpus small -type f -print0 | sort -z | xargs -0 sha256sum | sha256sum | cut -c1-64)"
} > "$D/manifest"
cat "$D/manifest"
