/*
 * Maps an error number to a fixed Swedish phrase through one switch. A number with a case returns
 * at once and logs nothing; one without leaves the switch for the log line and the numbered text
 * at the end.
 */
#include "common/error_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vimra {

std::string system_error_text(int e) {
  switch (e) {
    case ENOSPC: return "disken är full";
    case EDQUOT: return "diskkvoten är slut";
    case EACCES:
    case EPERM: return "åtkomst nekad";
    case EROFS: return "filsystemet är skrivskyddat";
    case ENOENT: return "filen eller mappen finns inte";
    case EEXIST: return "det finns redan något med det namnet";
    case ENOTDIR: return "en del av sökvägen är ingen mapp";
    case EISDIR: return "det är en mapp";
    // An open that refuses to follow links reports a symbolic link with this number, as does a
    // chain of too many links.
    case ELOOP: return "sökvägen är en länk";
    case ENAMETOOLONG: return "namnet är för långt";
    case ENOTEMPTY: return "mappen är inte tom";
    case EBUSY: return "filen används";
    case ETXTBSY: return "filen körs just nu";
    case EMFILE:
    case ENFILE: return "för många öppna filer";
    case ENOMEM: return "minnet räcker inte";
    case EIO: return "läs- eller skrivfel på disken";
    case EFBIG: return "filen blir för stor";
    case EXDEV: return "sökvägarna ligger på olika filsystem";
    case EINVAL: return "ogiltigt värde";
    case EAGAIN: return "resursen är tillfälligt upptagen";
    case EINTR: return "avbröts";
    case EADDRINUSE: return "porten används redan";
    case EADDRNOTAVAIL: return "adressen finns inte på den här datorn";
    case ECONNREFUSED: return "anslutningen nekades";
    case ECONNRESET: return "anslutningen bröts";
    case EPIPE: return "mottagaren stängde anslutningen";
    case ETIMEDOUT: return "tiden tog slut";
    case ENXIO: return "enheten finns inte";
    case ENODEV: return "enheten stöds inte";
    // On Linux ENOTSUP and EOPNOTSUPP are the same number, so a separate case for the latter would
    // not compile.
    case ENOSYS:
    case ENOTSUP: return "stöds inte av systemet";
    default: break;
  }
  // The C library's wording goes to stderr alone; the returned text carries just the number.
  std::fprintf(stderr, "[varning] systemfel %d: %s\n", e, std::strerror(e));
  return "systemfel " + std::to_string(e);
}

}  // namespace vimra
