/*
 * Turns error values into names, words and a network-or-not verdict, and turns errno values into
 * errors. The names and the enum come from one macro list, so they cannot drift apart, while the
 * network set and the errno table are kept by hand. One table serves both directions:
 * error_from_errno searches it by number and error_cause by name. The functions keep no state, and
 * the text they return views string literals, so it stays valid for the whole run.
 */
#include "core/error.hpp"

#include <cerrno>

namespace vmr {

std::string_view error_name(Error e) {
  switch (e) {
// The # operator turns each list entry into its own spelling, so renaming an entry also changes
// the text users see.
#define VMR_ERROR_CASE(name) \
  case Error::name:          \
    return #name;
    VMR_ERROR_LIST(VMR_ERROR_CASE)
#undef VMR_ERROR_CASE
  }
  // Reached only by a value outside the list, such as one cast from an integer.
  return "Unexpected";
}

bool is_network_error(Error e) {
  switch (e) {
    case Error::RpcError:
    case Error::ConnectionRefused:
    case Error::Timeout:
    case Error::HttpError:
    case Error::NetworkUnreachable:
    case Error::CurlFailed:
    case Error::RateLimited:
    case Error::ServerError:
    case Error::RpcFailed:
    case Error::TxRejected:
    case Error::RelayUnreachable:
    // A service that could not be reached or did not answer usably.
    case Error::NetworkError:
    case Error::ServerUnreachable:
    case Error::ConnectFailed:
    case Error::ConnectionResetByPeer:
    case Error::UnknownHostName:
    case Error::TemporaryNameServerFailure:
    case Error::HandshakeFailed:
    case Error::TlsFailed:
    case Error::TlsHandshakeFailed:
    case Error::WsFailed:
    case Error::FeedFetchFailed:
    case Error::TupleFetchFailed:
    case Error::EmptyResponse:
    case Error::BadResponse:
    case Error::BadResponseShape:
    case Error::ApiError:
      return true;
    // A name newly added to the list lands here and counts as not network until it gets a case
    // above; ConfirmationTimeout, for instance, gives false while Timeout gives true.
    default:
      return false;
  }
}

namespace {

// errno values, their names and what they mean in words, for the messages that say why a file
// could not be used. A name's first row gives its words.
struct ErrnoRow {
  int err;
  Error name;
  std::string_view cause;
};

// Row order matters where a name repeats: EHOSTUNREACH becomes NetworkUnreachable, and error_cause
// then finds the ENETUNREACH row first and says "network unreachable". Swapping the two rows would
// change that message.
constexpr ErrnoRow kErrnoRows[] = {
    {ENOENT, Error::FileNotFound, "no such file or folder"},
    {EACCES, Error::AccessDenied, "permission denied"},
    {EPERM, Error::PermissionDenied, "operation not permitted"},
    {EISDIR, Error::IsDir, "a folder"},
    {ENOTDIR, Error::NotDir, "a part of the path is not a folder"},
    {ENAMETOOLONG, Error::NameTooLong, "file name too long"},
    {ETXTBSY, Error::FileBusy, "text file busy"},
    {EBUSY, Error::DeviceBusy, "device or resource busy"},
    {ENODEV, Error::NoDevice, "no such device"},
    {ENXIO, Error::NoDevice, "no such device or address"},
    {ENOMEM, Error::SystemResources, "out of memory"},
    {ELOOP, Error::SymLinkLoop, "too many levels of symbolic links"},
    {EMFILE, Error::ProcessFdQuotaExceeded, "too many open files"},
    {ENFILE, Error::SystemFdQuotaExceeded, "too many open files in the system"},
    {EPIPE, Error::BrokenPipe, "broken pipe"},
    {ECONNRESET, Error::ConnectionResetByPeer, "connection reset by peer"},
    {ECONNREFUSED, Error::ConnectionRefused, "connection refused"},
    {ENETUNREACH, Error::NetworkUnreachable, "network unreachable"},
    {EHOSTUNREACH, Error::NetworkUnreachable, "host unreachable"},
    {ETIMEDOUT, Error::Timeout, "timed out"},
    {EADDRINUSE, Error::AddressInUse, "address already in use"},
    {EADDRNOTAVAIL, Error::AddressNotAvailable, "no interface of this machine has that address"},
    {EAGAIN, Error::WouldBlock, "resource temporarily unavailable"},
    {EEXIST, Error::PathAlreadyExists, "already exists"},
    {EDQUOT, Error::DiskQuota, "disk quota exceeded"},
    {ENOSPC, Error::NoSpaceLeft, "no space left on the device"},
    {EROFS, Error::ReadOnlyFileSystem, "read-only file system"},
    {EIO, Error::InputOutput, "input/output error"},
    {EFBIG, Error::FileTooBig, "file too large"},
    {EINVAL, Error::InvalidArgument, "invalid argument"},
    {ENOTSUP, Error::NotSupported, "operation not supported"},
};

}  // namespace

Error error_from_errno(int err) {
  for (const ErrnoRow& row : kErrnoRows) {
    if (row.err == err) return row.name;
  }
  // Zero has no row either, so passing a cleared errno also yields Unexpected.
  return Error::Unexpected;
}

std::string_view error_cause(Error e) {
  for (const ErrnoRow& row : kErrnoRows) {
    if (row.name == e) return row.cause;
  }
  // No errno row carries this name, so without this line the message would show the bare
  // "NotRegularFile".
  if (e == Error::NotRegularFile) return "not a regular file";
  return error_name(e);
}

}  // namespace vmr
