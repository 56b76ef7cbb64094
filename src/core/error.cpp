#include "core/error.hpp"

#include <cerrno>

namespace vmr {

std::string_view error_name(Error e) {
  switch (e) {
#define VMR_ERROR_CASE(name) \
  case Error::name:          \
    return #name;
    VMR_ERROR_LIST(VMR_ERROR_CASE)
#undef VMR_ERROR_CASE
  }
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
    default:
      return false;
  }
}

Error error_from_errno(int err) {
  switch (err) {
    case ENOENT:
      return Error::FileNotFound;
    case EACCES:
      return Error::AccessDenied;
    case EPERM:
      return Error::PermissionDenied;
    case EISDIR:
      return Error::IsDir;
    case ENOTDIR:
      return Error::NotDir;
    case ENAMETOOLONG:
      return Error::NameTooLong;
    case ETXTBSY:
      return Error::FileBusy;
    case EBUSY:
      return Error::DeviceBusy;
    case ENODEV:
    case ENXIO:
      return Error::NoDevice;
    case ENOMEM:
      return Error::SystemResources;
    case ELOOP:
      return Error::SymLinkLoop;
    case EMFILE:
      return Error::ProcessFdQuotaExceeded;
    case ENFILE:
      return Error::SystemFdQuotaExceeded;
    case EPIPE:
      return Error::BrokenPipe;
    case ECONNRESET:
      return Error::ConnectionResetByPeer;
    case ECONNREFUSED:
      return Error::ConnectionRefused;
    case ENETUNREACH:
    case EHOSTUNREACH:
      return Error::NetworkUnreachable;
    case ETIMEDOUT:
      return Error::Timeout;
    case EADDRINUSE:
      return Error::AddressInUse;
    case EADDRNOTAVAIL:
      return Error::AddressNotAvailable;
    case EAGAIN:
      return Error::WouldBlock;
    case EEXIST:
      return Error::PathAlreadyExists;
    case EDQUOT:
      return Error::DiskQuota;
    case ENOSPC:
      return Error::NoSpaceLeft;
    case EROFS:
      return Error::ReadOnlyFileSystem;
    case EIO:
      return Error::InputOutput;
    case EFBIG:
      return Error::FileTooBig;
    case EINVAL:
      return Error::InvalidArgument;
    case ENOTSUP:
      return Error::NotSupported;
    default:
      return Error::Unexpected;
  }
}

}  // namespace vmr
