#!/usr/bin/perl
# Runs a static program as a scratch container would: as the only program of
# a root folder that has no /dev, no /etc, no /proc and no dynamic loader,
# with an empty environment. The end-to-end tests start gaugelens through it
# (GAUGELENS_EMULATOR), in the same two forms as qemu-user:
#
#   in_empty_root.pl [-0 ARGV0] PROGRAM ARG...
#
# Each run gets a root of its own, a new folder under GAUGELENS_EMPTY_ROOTS
# (which the caller makes and removes), holding the program and, at the same
# paths as outside, the files the arguments name: regular files and FIFOs as
# hard links, so that a file another process grows or a FIFO it feeds is the
# same file inside, folders as empty folders, character devices (such as
# /dev/zero named with --file) as device nodes of the same number. The
# working folder is made inside too, so relative paths resolve as outside.
# Nothing else is there: any other file the program tried to open would be
# missing, and its run would differ from the one outside.
#
# The standard descriptors pass through untouched, closed ones included.
# chroot needs root; anyone else runs it in a user namespace that maps them
# to root.

# The standard descriptors the caller closed, found before anything else
# is opened: perl reads this script and each module through the lowest free
# descriptor and may keep it open, so a closed one can be taken by now by
# this script itself, and later by a module. All of them are closed again
# just before the program runs in its place. (Asked through /proc:
# POSIX::fstat would fill the lowest free descriptor itself.)
my @closed;
BEGIN {
  my @script = stat $0;
  for my $fd (0 .. 2) {
    my @status = stat "/proc/self/fd/$fd";
    push @closed, $fd if !@status || ($status[0] == $script[0] && $status[1] == $script[1]);
  }
}
use strict;
use warnings;
no warnings qw(newline);  # arguments are passed over, whatever they hold
use Cwd qw(getcwd realpath);
use POSIX ();

if ($> != 0 && !$ENV{GAUGELENS_EMPTY_ROOT_NAMESPACE}) {
  $ENV{GAUGELENS_EMPTY_ROOT_NAMESPACE} = 1;
  POSIX::close($_) for @closed;
  exec('unshare', '--user', '--map-root-user', $^X, $0, @ARGV) or die "unshare: $!\n";
}

my $argv0;
if (@ARGV >= 2 && $ARGV[0] eq '-0') {
  shift @ARGV;
  $argv0 = shift @ARGV;
}
my $program = shift @ARGV or die "usage: $0 [-0 ARGV0] PROGRAM ARG...\n";
$argv0 //= $program;
my $roots = $ENV{GAUGELENS_EMPTY_ROOTS}
  or die "in_empty_root: GAUGELENS_EMPTY_ROOTS names no folder for the roots\n";

my $root;
for (my $n = 0; ; ++$n) {
  $root = "$roots/$$-$n";
  last if mkdir $root;
  die "in_empty_root: mkdir $root: $!\n" unless $!{EEXIST};
}

# make_folders PATH: PATH and its parents inside the root.
sub make_folders {
  my ($path) = @_;
  my $inside = $root;
  for my $part (grep { length } split m{/}, $path) {
    $inside .= "/$part";
    mkdir $inside or $!{EEXIST} or die "in_empty_root: mkdir $inside: $!\n";
  }
}

# link_or_copy FROM TO: a hard link, or a copy where FROM lies on another
# file system (never for a FIFO, which must stay the one its writer feeds).
sub link_or_copy {
  my ($from, $to) = @_;
  return if link $from, $to;
  die "in_empty_root: link $from: $!\n" unless $!{EXDEV} && -f $from;
  require File::Copy;
  File::Copy::copy($from, $to) or die "in_empty_root: copy $from: $!\n";
  chmod((stat $from)[2] & 07777, $to);
}

# place PATH: the file PATH names, at the same path inside the root.
sub place {
  my ($path) = @_;
  my @status = stat $path or return;
  my ($folder, $plain, $device) = (-d _, -f _ || -p _, -c _);
  my $inside = "$root$path";
  if ($folder) {
    make_folders($path);
    return;
  }
  make_folders($path =~ s{/[^/]*$}{}r);
  return if -e $inside;
  if ($plain) {
    link_or_copy(realpath($path), $inside);
  } elsif ($device) {
    # Linux's encoding of a device number (glibc's gnu_dev_major and
    # gnu_dev_minor).
    my $rdev = $status[6];
    my $major = (($rdev >> 8) & 0xfff) | (($rdev >> 32) & 0xfffff000);
    my $minor = ($rdev & 0xff) | (($rdev >> 12) & 0xffffff00);
    system('mknod', '-m', '666', $inside, 'c', $major, $minor) == 0
      or die "in_empty_root: mknod $path failed\n";
  }
}

my $cwd = getcwd() // '/';
link_or_copy(realpath($program), "$root/program");
make_folders($cwd);
for my $argument (@ARGV) {
  next if $argument eq '' || $argument =~ /\0/;
  place($argument =~ m{^/} ? $argument : "$cwd/$argument");
}

chroot($root) or die "in_empty_root: chroot $root: $!\n";
chdir($cwd) or die "in_empty_root: chdir $cwd inside the root: $!\n";
%ENV = ();
POSIX::close($_) for @closed;
exec { '/program' } $argv0, @ARGV or die "in_empty_root: exec $program: $!\n";
