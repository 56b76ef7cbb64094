// The program-wide set of named errors. Every failure is one of these values; an error's name
// prints exactly as written here ("error: InvalidArgument"). Families add their names in the
// list below, kept sorted; error_name reads the same list.
#pragma once

#include <expected>
#include <string_view>

namespace vmr {

// clang-format off
#define VMR_ERROR_LIST(X) \
  X(AccessDenied) \
  X(AccountNotFound) \
  X(AddressInUse) \
  X(AddressNotAvailable) \
  X(AddressOnCurve) \
  X(AgentNotFound) \
  X(AlreadyProcessed) \
  X(AmountTooLarge) \
  X(ApiError) \
  X(AuditMissingFile) \
  X(AuditParserBroken) \
  X(AuthenticationFailed) \
  X(BadAddr) \
  X(BadAmount) \
  X(BadKeyFile) \
  X(BadResponse) \
  X(BadResponseShape) \
  X(BadShape) \
  X(BadVpId) \
  X(BoardNotFound) \
  X(BrokenPipe) \
  X(BufferTooSmall) \
  X(BytecodeTooLarge) \
  X(CalldataTooLong) \
  X(CollidingErrorCodes) \
  X(ColumnCountMismatch) \
  X(CommandFailed) \
  X(CompactionAborted) \
  X(ConfigError) \
  X(ConnectFailed) \
  X(ConfirmationTimeout) \
  X(ConnectionRefused) \
  X(ConnectionResetByPeer) \
  X(CorruptWeights) \
  X(CurlFailed) \
  X(CurlSpawnFailed) \
  X(CurveGraduated) \
  X(CurveNotFound) \
  X(CurveTooSmall) \
  X(DaemonFailed) \
  X(DecryptionFailed) \
  X(DeviceBusy) \
  X(DirectionsMismatch) \
  X(DiskQuota) \
  X(DuplicateLabel) \
  X(DuplicatePubkey) \
  X(EmptyMessage) \
  X(EmptyResponse) \
  X(EncryptionFailed) \
  X(EndOfStream) \
  X(EngineDisagreement) \
  X(EnvironmentVariableNotFound) \
  X(EstimateReverted) \
  X(ExecutionFailed) \
  X(FeedFetchFailed) \
  X(FileBusy) \
  X(FileNotFound) \
  X(FileTooBig) \
  X(FormatError) \
  X(GlobalMissing) \
  X(HandshakeFailed) \
  X(HelpRequested) \
  X(HttpError) \
  X(InputError) \
  X(InputOutput) \
  X(InstructionDataTooLong) \
  X(InsufficientBalance) \
  X(InsufficientData) \
  X(InsufficientHistory) \
  X(Interrupted) \
  X(InvalidAccountData) \
  X(InvalidAddress) \
  X(InvalidAmount) \
  X(InvalidArgs) \
  X(InvalidArgument) \
  X(InvalidBase64) \
  X(InvalidBlob) \
  X(InvalidBoardName) \
  X(InvalidByteValue) \
  X(InvalidCharacter) \
  X(InvalidCiphertext) \
  X(InvalidData) \
  X(InvalidDataSize) \
  X(InvalidDiscriminator) \
  X(InvalidEncoding) \
  X(InvalidFormat) \
  X(InvalidHopCount) \
  X(InvalidIndex) \
  X(InvalidJsonFormat) \
  X(InvalidKey) \
  X(InvalidKeyLength) \
  X(InvalidKeyfile) \
  X(InvalidKeypair) \
  X(InvalidLabel) \
  X(InvalidLength) \
  X(InvalidMnemonic) \
  X(InvalidSecretKey) \
  X(InvalidSeed) \
  X(InvalidToken) \
  X(InvalidTokenCount) \
  X(InvalidUrl) \
  X(InvalidUtf8) \
  X(IsDir) \
  X(JsonParse) \
  X(KeyDerivation) \
  X(KeypairLoadFailed) \
  X(MathOverflow) \
  X(MathPropRegression) \
  X(MaxSeedLengthExceeded) \
  X(MessageRefused) \
  X(MissingArgument) \
  X(MissingErrBase) \
  X(MissingKey) \
  X(MissingToken) \
  X(MissingRoom) \
  X(MissingRoomName) \
  X(NameTooLong) \
  X(NetworkError) \
  X(NetworkUnreachable) \
  X(NoBrowser) \
  X(NoBumpSeedFound) \
  X(NoData) \
  X(NoDevice) \
  X(NoDevtools) \
  X(NoHome) \
  X(NoMints) \
  X(NoNonce) \
  X(NoOutAmount) \
  X(NoResult) \
  X(NoRoomId) \
  X(NoSpaceLeft) \
  X(NoTarget) \
  X(NoToken) \
  X(NoWallets) \
  X(NotABondingCurve) \
  X(NotAuthority) \
  X(NotDir) \
  X(NotRegularFile) \
  X(NotSupported) \
  X(OfferNotFound) \
  X(OutOfMemory) \
  X(Overflow) \
  X(PDADerivationFailed) \
  X(ParseError) \
  X(PartialSimulation) \
  X(PathAlreadyExists) \
  X(PdaDerivationFailed) \
  X(PermissionDenied) \
  X(PlaintextExposed) \
  X(ProcessFdQuotaExceeded) \
  X(ProgramError) \
  X(PublicKeyMismatch) \
  X(RateLimited) \
  X(ReadError) \
  X(ReadOnlyFileSystem) \
  X(RelayUnreachable) \
  X(RpcError) \
  X(RpcFailed) \
  X(SaveFailed) \
  X(SelfTestFailed) \
  X(SendFailed) \
  X(ServerError) \
  X(ServerUnreachable) \
  X(SignFailed) \
  X(SignerNotInSignerRegion) \
  X(SigningFailed) \
  X(SimulationFailed) \
  X(SiteTestFailed) \
  X(SlippageExceeded) \
  X(SlotOutOfRange) \
  X(StderrStreamTooLong) \
  X(StdoutStreamTooLong) \
  X(StoreDamaged) \
  X(StoreFull) \
  X(StreamTooLong) \
  X(SymLinkLoop) \
  X(SystemFdQuotaExceeded) \
  X(SystemResources) \
  X(TemporaryNameServerFailure) \
  X(TestFailed) \
  X(Timeout) \
  X(TlsFailed) \
  X(TlsHandshakeFailed) \
  X(TooManyAccountKeys) \
  X(TooManyInstructionAccounts) \
  X(TooManyInstructions) \
  X(TooManySigners) \
  X(TransactionFailed) \
  X(TupleFetchFailed) \
  X(TupleNotOk) \
  X(TxRejected) \
  X(Unexpected) \
  X(UnknownAuditSubcommand) \
  X(UnknownCommand) \
  X(UnknownHostName) \
  X(UnsafeChallenge) \
  X(UnsupportedVersion) \
  X(WalletNotFound) \
  X(WouldBlock) \
  X(WrongPassword) \
  X(WsFailed) \
  X(ZeroAmount) \
  X(ZeroQuote) \
  X(ZeroReserves) \
// clang-format on

enum class Error {
#define VMR_ERROR_ENUM(name) name,
  VMR_ERROR_LIST(VMR_ERROR_ENUM)
#undef VMR_ERROR_ENUM
};

// The exact PascalCase name of an error.
std::string_view error_name(Error e);

// Whether `e` says the node or a service could not be reached or did not answer usably (no
// connection, a time-out, HTTP 429 or 5xx, curl failing, an RPC failure, a reply that is no
// JSON-RPC result or not of the service's shape, a service's refusal, a transaction the node
// refused): the failures that exit with 2.
bool is_network_error(Error e);

// Maps an errno value to its error name (ENOENT -> FileNotFound, EACCES -> AccessDenied, ...);
// values without a name of their own become Unexpected.
Error error_from_errno(int err);

// What an error of the file system means, in words for a message that says why a file could not
// be used ("permission denied", "too many levels of symbolic links", "read-only file system", ...):
// the words of its errno; the error's name for any other error.
std::string_view error_cause(Error e);

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return fail(Error::InvalidArgument);`
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(e); }

}  // namespace vmr
