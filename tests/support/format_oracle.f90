! The Fortran runtime as an independent judge of the record renderer.
!
! Reads requests from standard input and writes, for each, the records the
! runtime produces followed by a line holding only "@@".  Reals travel as the
! 16 hexadecimal digits of their binary64 bit pattern, so every value reaches
! the runtime bit for bit (negative zero, subnormals, infinities and NaN too).
!
!   F signature layout   a layout-driven write, write(*, layout) values; the
!                        signature lists the values in order, i for an integer
!                        and r for a real ("-" for none), in at most five runs
!                        of each kind; one line per value follows: a decimal
!                        integer or a bit pattern
!   L signature          one list-directed record, write(*, *) items; the
!                        signature lists the items (i integer, r real,
!                        c complex, t text) and one line per item follows: a
!                        decimal integer, a bit pattern, two bit patterns
!                        (real part, imaginary part), or the text between
!                        two '|'
program format_oracle
  use, intrinsic :: iso_fortran_env, only: int32, int64, real64
  implicit none
  integer, parameter :: max_runs = 5
  character(len=65536) :: line
  character(len=:), allocatable :: layout, signature
  character(len=200) :: texts(8)
  integer(int32), allocatable :: ints(:)
  real(real64), allocatable :: reals(:)
  integer :: ilo(max_runs), ihi(max_runs), rlo(max_runs), rhi(max_runs)
  integer :: tl(8)
  integer(int32) :: li(8)
  real(real64) :: lr(8), re, im
  complex(real64) :: lc(8)
  integer :: ios, k, n, blank, ni, nr, run, it, ir, ic, itx
  character :: prev, request

  do
    read(*, '(a)', iostat=ios) line
    if (ios /= 0) exit
    if (len_trim(line) == 0) cycle
    request = line(1:1)
    line = adjustl(line(2:))
    blank = index(line, ' ')
    signature = line(1:blank - 1)
    if (signature == '-') signature = ''
    n = len(signature)
    select case (request)
    case ('F')
      layout = trim(adjustl(line(blank:)))
      if (allocated(ints)) deallocate(ints)
      if (allocated(reals)) deallocate(reals)
      allocate(ints(n), reals(n))
      ! Runs alternate integer, real, integer, ...; a section with lo > hi
      ! is empty and contributes nothing to the list.
      ilo = 1; ihi = 0; rlo = 1; rhi = 0
      ni = 0; nr = 0; run = 1; prev = 'i'
      do k = 1, n
        if (signature(k:k) == 'i') then
          if (prev == 'r') run = run + 1
          if (run > max_runs) exit
          ni = ni + 1
          read(*, *) ints(ni)
          if (ihi(run) < ilo(run)) ilo(run) = ni
          ihi(run) = ni
        else
          if (run > max_runs) exit
          nr = nr + 1
          reals(nr) = next_real()
          if (rhi(run) < rlo(run)) rlo(run) = nr
          rhi(run) = nr
        end if
        prev = signature(k:k)
      end do
      if (run > max_runs) then
        write(*, '(a)') 'too many runs in ' // signature
      else
        write(*, layout) ints(ilo(1):ihi(1)), reals(rlo(1):rhi(1)), &
                         ints(ilo(2):ihi(2)), reals(rlo(2):rhi(2)), &
                         ints(ilo(3):ihi(3)), reals(rlo(3):rhi(3)), &
                         ints(ilo(4):ihi(4)), reals(rlo(4):rhi(4)), &
                         ints(ilo(5):ihi(5)), reals(rlo(5):rhi(5))
      end if
    case ('L')
      it = 0; ir = 0; ic = 0; itx = 0
      do k = 1, n
        select case (signature(k:k))
        case ('i')
          it = it + 1
          read(*, *) li(it)
        case ('r')
          ir = ir + 1
          lr(ir) = next_real()
        case ('c')
          ic = ic + 1
          re = next_real()
          im = next_real()
          lc(ic) = cmplx(re, im, kind=real64)
        case ('t')
          itx = itx + 1
          read(*, '(a)') line
          tl(itx) = len_trim(line) - 2
          texts(itx) = line(2:)
        end select
      end do
      select case (signature)
      case ('i')
        write(*, *) li(1)
      case ('r')
        write(*, *) lr(1)
      case ('c')
        write(*, *) lc(1)
      case ('t')
        write(*, *) texts(1)(1:tl(1))
      case ('tt')
        write(*, *) texts(1)(1:tl(1)), texts(2)(1:tl(2))
      case ('ti')
        write(*, *) texts(1)(1:tl(1)), li(1)
      case ('tit')
        write(*, *) texts(1)(1:tl(1)), li(1), texts(2)(1:tl(2))
      case ('tr')
        write(*, *) texts(1)(1:tl(1)), lr(1)
      case ('tirr')
        write(*, *) texts(1)(1:tl(1)), li(1), lr(1), lr(2)
      case ('trtrtr')
        write(*, *) texts(1)(1:tl(1)), lr(1), texts(2)(1:tl(2)), lr(2), texts(3)(1:tl(3)), lr(3)
      case ('irc')
        write(*, *) li(1), lr(1), lc(1)
      case default
        write(*, '(a)') 'unsupported signature ' // signature
      end select
    case default
      write(*, '(a)') 'unknown request'
    end select
    write(*, '(a)') '@@'
  end do
  ! Released here so that a leak checker sees a clean exit.
  if (allocated(ints)) deallocate(ints)
  if (allocated(reals)) deallocate(reals)
  if (allocated(layout)) deallocate(layout)
  if (allocated(signature)) deallocate(signature)

contains

  ! The next line's 16 hexadecimal digits as the binary64 with that bit pattern.
  function next_real() result(x)
    real(real64) :: x
    character(len=64) :: hex
    integer(int64) :: high, low
    read(*, '(a)') hex
    hex = adjustl(hex)
    ! Two halves, so that no read overflows a signed integer.
    read(hex(1:8), '(z8)') high
    read(hex(9:16), '(z8)') low
    x = transfer(ior(ishft(high, 32), low), x)
  end function next_real

end program format_oracle
