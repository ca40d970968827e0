{ flatcsv.pas -- the flatcsv library's functions for Delphi and Free Pascal.

  The C functions are declared as flatcsv.h declares them: the same names and argument order,
  NUL-terminated 8-bit strings (PAnsiChar) in, the Integer result (0 when the conversion ran,
  1 when it did not, 2 for flatcsv_convert's malformed options) out, the C calling convention; on
  Windows also the DLL's UTF-16 twins (PWideChar). TFlatCsvCause is flatcsv.h's flatcsv_cause,
  which flatcsv_convert_cause fills. The wrappers ConvertSep, ConvertCsv, ConvertCsvNumbered and
  ConvertFile raise EFlatCsvError, naming the arguments, when the conversion did not run, so that
  a failed conversion cannot pass unnoticed; ConvertFile's carries the cause as data. The
  conversion object (flatcsv_stream_*) and the pieces (flatcsv_piece_of) are declared too, and
  TFlatCsvConverter wraps the object: the data from memory or a TStream, the output into a
  TStream.

  The library: flatcsv.dll on Windows (the 32-bit one for a 32-bit program, the x64 one for a
  64-bit program), libflatcsv.so.1 on Linux. }
unit flatcsv;

{$IFDEF FPC}
  {$MODE DELPHI}
  {$H+}
{$ENDIF}

{ UnicodeString exists in Free Pascal and in Delphi 2009 and later. }
{$IFDEF FPC}
  {$DEFINE FLATCSV_UNICODESTRING}
{$ENDIF}
{$IFDEF UNICODE}
  {$DEFINE FLATCSV_UNICODESTRING}
{$ENDIF}
{ The UnicodeString wrappers call the UTF-16 functions on Windows, the 8-bit ones with UTF-8
  elsewhere. }
{$IFDEF MSWINDOWS}
  {$IFDEF FLATCSV_UNICODESTRING}
    {$DEFINE FLATCSV_WIDE}
  {$ENDIF}
{$ENDIF}

interface

uses
  Classes, SysUtils;

const
{$IFDEF MSWINDOWS}
  FlatCsvLibrary = 'flatcsv.dll';
{$ELSE}
  {$IFDEF FPC}
  { Free Pascal links the program with -lflatcsv; it then loads libflatcsv.so.1, the library's
    SONAME. }
  FlatCsvLibrary = 'flatcsv';
  {$ELSE}
  FlatCsvLibrary = 'libflatcsv.so.1';
  {$ENDIF}
{$ENDIF}

  { The codes of TFlatCsvCause.Code and .Warning, and its files, as flatcsv.h numbers them. }
  FLATCSV_OK = 0;
  FLATCSV_NULL_ARGUMENT = 1;
  FLATCSV_BAD_OPTIONS = 2;
  FLATCSV_OPEN_FAILED = 3;
  FLATCSV_READ_FAILED = 4;
  FLATCSV_WRITE_FAILED = 5;
  FLATCSV_SAME_FILE = 6;
  FLATCSV_TOO_MANY_COLUMNS = 7;
  FLATCSV_BAD_SECTION = 8;
  FLATCSV_UNDECODABLE = 9;
  FLATCSV_CUT_CHARACTER = 10;
  FLATCSV_OUT_OF_MEMORY = 11;
  FLATCSV_INTERNAL_ERROR = 12;
  FLATCSV_NAME_NOT_UTF8 = 13;
  FLATCSV_WRITE_REFUSED = 14;
  FLATCSV_STREAM_FINISHED = 15;
  FLATCSV_BAD_LAYOUT = 16;
  FLATCSV_BAD_NUMBER = 17;
  FLATCSV_BAD_RECORD_WORD = 18;
  FLATCSV_FILE_NONE = 0;
  FLATCSV_FILE_LAYOUT = 1;
  FLATCSV_FILE_DATA = 2;
  FLATCSV_FILE_OUTPUT = 3;
  FLATCSV_FILE_SCHEMA = 4;

type
  { flatcsv_cause (flatcsv.h, THE CAUSE AS DATA): eight Integers, then three 64-bit counts, the
    same 56 bytes for every compiler and bitness. WhichFile is the header's file (a Pascal
    keyword); the counts never reach 2^63, so Int64 (which Delphi 7 has) holds them. }
  TFlatCsvCause = record
    Code: Integer;               { FLATCSV_OK, or why the conversion did not run }
    WhichFile: Integer;          { the file that Code is about: FLATCSV_FILE_... }
    SystemError: Integer;        { errno on Linux, GetLastError() on Windows; 0 for none }
    OtherFile: Integer;          { FLATCSV_SAME_FILE: the file that it would have overwritten }
    Column: Integer;             { the column of a line that cannot be converted, from 1 }
    Warning: Integer;            { FLATCSV_OK, or why schema.ini was not written }
    WarningFile: Integer;        { the file that Warning is about: FLATCSV_FILE_SCHEMA }
    WarningSystemError: Integer; { the system's error number behind Warning; 0 for none }
    Line: Int64;                 { the number of a line that cannot be converted, from 1 }
    Offset: Int64;               { the offset in that line of the byte at fault, from 0 }
    Replaced: Int64;             { U+FFFDs written for bytes that no character stands for }
  end;
  PFlatCsvCause = ^TFlatCsvCause;

  { flatcsv_piece (flatcsv.h, PIECES): a piece of the data, which flatcsv_piece_of and
    flatcsv_stream_count fill. StartByte and EndByte are the header's start and end (a Pascal
    keyword); three 64-bit counts, then two Integers: 32 bytes for every compiler and bitness. }
  TFlatCsvPiece = record
    StartByte: Int64;            { its first byte in the data }
    EndByte: Int64;              { just past its last byte: where the next piece starts }
    Lines: Int64;                { its lines, where counted }
    CtrlZ: Integer;              { where counted: 1 when a Ctrl-Z ends the data inside it }
    Counted: Integer;            { 1 when Lines and CtrlZ are set }
  end;
  PFlatCsvPiece = ^TFlatCsvPiece;

  { size_t: an unsigned integer of a pointer's size. }
{$IFDEF FPC}
  TFlatCsvSize = PtrUInt;
{$ELSE}
  {$IF CompilerVersion >= 20}
  TFlatCsvSize = NativeUInt;
  {$ELSE}
  TFlatCsvSize = Cardinal;
  {$IFEND}
{$ENDIF}

  { The conversion object: a handle, from flatcsv_stream_new, freed by flatcsv_stream_free. }
  PFlatCsvStream = Pointer;

  { flatcsv_write_function: receives Size bytes of output at Data (valid during the call) and
    returns 0 when it took them; any other value stops the conversion. It must let no exception
    out: the library is C. }
  TFlatCsvWriteFunction = function(Context: Pointer; Data: PAnsiChar;
    Size: TFlatCsvSize): Integer; cdecl;

  { Bytes that no assignment converts to another code page: a layout file's text. }
{$IFDEF FLATCSV_UNICODESTRING}
  TFlatCsvBytes = RawByteString;
{$ELSE}
  TFlatCsvBytes = AnsiString;
{$ENDIF}

{ The C functions. A program that uses this unit calls the second one as flatcsv.flatcsv: the
  unit's name hides the function's. }
function flatsep(input_path, output_path, separator, layout_path: PAnsiChar): Integer; cdecl;
  external FlatCsvLibrary name 'flatsep';
function flatcsv(input_path, file_name, directory, layout_path: PAnsiChar): Integer; cdecl;
  external FlatCsvLibrary name 'flatcsv';
function flatcsvcpt(input_path, file_name, directory, layout_path: PAnsiChar): Integer; cdecl;
  external FlatCsvLibrary name 'flatcsvcpt';
{ message receives one NUL-terminated line of UTF-8 (the warning, or the cause of a failure), cut
  to message_size bytes. }
function flatcsv_convert(input_path, output_path, separator, layout_path, options: PAnsiChar;
  message: PAnsiChar; message_size: Integer): Integer; cdecl;
  external FlatCsvLibrary name 'flatcsv_convert';
{ flatcsv_convert, that also fills cause^ (cause may be nil); version 1.2.0. }
function flatcsv_convert_cause(input_path, output_path, separator, layout_path,
  options: PAnsiChar; message: PAnsiChar; message_size: Integer;
  cause: PFlatCsvCause): Integer; cdecl;
  external FlatCsvLibrary name 'flatcsv_convert_cause';

{ The conversion object and the pieces (flatcsv.h, THE CONVERSION AS A STREAM, PIECES). A 64-bit
  offset or length is an Int64 (the same eight bytes as the header's unsigned long long: offsets
  never reach 2^63). }
function flatcsv_stream_new(layout_path, separator, options: PAnsiChar;
  write: TFlatCsvWriteFunction; context: Pointer): PFlatCsvStream; cdecl;
  external FlatCsvLibrary name 'flatcsv_stream_new';
function flatcsv_stream_new_layout(layout: PAnsiChar; layout_size: TFlatCsvSize;
  separator, options: PAnsiChar; write: TFlatCsvWriteFunction;
  context: Pointer): PFlatCsvStream; cdecl;
  external FlatCsvLibrary name 'flatcsv_stream_new_layout';
function flatcsv_stream_feed(stream: PFlatCsvStream; data: Pointer;
  size: TFlatCsvSize): Integer; cdecl;
  external FlatCsvLibrary name 'flatcsv_stream_feed';
function flatcsv_stream_finish(stream: PFlatCsvStream): Integer; cdecl;
  external FlatCsvLibrary name 'flatcsv_stream_finish';
function flatcsv_stream_message(stream: PFlatCsvStream; message: PAnsiChar;
  message_size: Integer): Integer; cdecl;
  external FlatCsvLibrary name 'flatcsv_stream_message';
function flatcsv_stream_cause(stream: PFlatCsvStream; cause: PFlatCsvCause): Integer; cdecl;
  external FlatCsvLibrary name 'flatcsv_stream_cause';
function flatcsv_stream_count(stream: PFlatCsvStream; data: Pointer; size: TFlatCsvSize;
  where: Integer; piece: PFlatCsvPiece): Integer; cdecl;
  external FlatCsvLibrary name 'flatcsv_stream_count';
function flatcsv_stream_piece_start(stream: PFlatCsvStream; offset: Int64; data: Pointer;
  size: TFlatCsvSize; start: PInt64): Integer; cdecl;
  external FlatCsvLibrary name 'flatcsv_stream_piece_start';
procedure flatcsv_stream_free(stream: PFlatCsvStream); cdecl;
  external FlatCsvLibrary name 'flatcsv_stream_free';
function flatcsv_piece_of(data_path, options: PAnsiChar; offset, length: Int64;
  count: Integer; piece: PFlatCsvPiece; message: PAnsiChar;
  message_size: Integer; cause: PFlatCsvCause): Integer; cdecl;
  external FlatCsvLibrary name 'flatcsv_piece_of';

const
  { The bits of flatcsv_stream_count's where: the bytes begin the data, end it. }
  FLATCSV_DATA_START = 1;
  FLATCSV_DATA_END = 2;

{$IFDEF MSWINDOWS}
{ The UTF-16 twins, exported by flatcsv.dll: paths of any characters and any length.
  flatcsv_convertW's message_size counts WideChars. }
function flatsepW(input_path, output_path, separator, layout_path: PWideChar): Integer; cdecl;
  external FlatCsvLibrary name 'flatsepW';
function flatcsvW(input_path, file_name, directory, layout_path: PWideChar): Integer; cdecl;
  external FlatCsvLibrary name 'flatcsvW';
function flatcsvcptW(input_path, file_name, directory, layout_path: PWideChar): Integer; cdecl;
  external FlatCsvLibrary name 'flatcsvcptW';
function flatcsv_convertW(input_path, output_path, separator, layout_path,
  options: PWideChar; message: PWideChar; message_size: Integer): Integer; cdecl;
  external FlatCsvLibrary name 'flatcsv_convertW';
function flatcsv_convert_causeW(input_path, output_path, separator, layout_path,
  options: PWideChar; message: PWideChar; message_size: Integer;
  cause: PFlatCsvCause): Integer; cdecl;
  external FlatCsvLibrary name 'flatcsv_convert_causeW';
function flatcsv_stream_newW(layout_path, separator, options: PWideChar;
  write: TFlatCsvWriteFunction; context: Pointer): PFlatCsvStream; cdecl;
  external FlatCsvLibrary name 'flatcsv_stream_newW';
function flatcsv_stream_new_layoutW(layout: PAnsiChar; layout_size: TFlatCsvSize;
  separator, options: PWideChar; write: TFlatCsvWriteFunction;
  context: Pointer): PFlatCsvStream; cdecl;
  external FlatCsvLibrary name 'flatcsv_stream_new_layoutW';
function flatcsv_stream_messageW(stream: PFlatCsvStream; message: PWideChar;
  message_size: Integer): Integer; cdecl;
  external FlatCsvLibrary name 'flatcsv_stream_messageW';
function flatcsv_piece_ofW(data_path, options: PWideChar; offset, length: Int64;
  count: Integer; piece: PFlatCsvPiece; message: PWideChar;
  message_size: Integer; cause: PFlatCsvCause): Integer; cdecl;
  external FlatCsvLibrary name 'flatcsv_piece_ofW';
{$ENDIF}

type
  { A conversion that did not run: the library answered 1 (flatcsv.h, RESULT 1, says when). }
  EFlatCsvError = class(Exception)
  private
    FFunctionName: string;
    FResultCode: Integer;
    FLibraryMessage: string;
    FCause: TFlatCsvCause;
    FHasCause: Boolean;
  public
    constructor CreateResult(const FunctionName: string; ResultCode: Integer;
      const Described: string);
    constructor CreateMessage(const FunctionName: string; ResultCode: Integer;
      const Described, LibraryMessage: string);
    constructor CreateCause(const FunctionName: string; ResultCode: Integer;
      const Described, LibraryMessage: string; const Cause: TFlatCsvCause);
    { flatsep, flatcsv, flatcsvcpt or flatcsv_convert (also when its UTF-16 twin ran) }
    property FunctionName: string read FFunctionName;
    { the library's answer }
    property ResultCode: Integer read FResultCode;
    { the cause that flatcsv_convert gives ('cannot open data file ...'); '' for the other
      functions, which give none }
    property LibraryMessage: string read FLibraryMessage;
    { the same cause as data (ConvertFile): Code, WhichFile, SystemError, ...; HasCause is
      False for the other wrappers, whose functions give none }
    property Cause: TFlatCsvCause read FCause;
    property HasCause: Boolean read FHasCause;
  end;

  { flatcsv_convert answered 2: the options are malformed, or ask for what the separator cannot
    give. Nothing was created, emptied or written. }
  EFlatCsvOptionsError = class(EFlatCsvError);

  { An argument that the library cannot be given as it is; raised before the library is called,
    so that no file is touched. }
  EFlatCsvArgumentError = class(Exception);

  { The conversion object (flatcsv.h, THE CONVERSION AS A STREAM): made once from a layout (the
    layout file, or its text), a separator and the option words of ConvertFile, fed the data in
    parts of any size, cut anywhere; the output of each line goes into the TStream of the call
    as the line is complete, byte for byte what ConvertFile writes for a file of the same bytes.
    A layout that cannot be read, or options that the library refuses (schema, range), raise
    EFlatCsvError (EFlatCsvOptionsError) from the constructor. A line that cannot be converted
    raises EFlatCsvError with its Cause and leaves the object failed: every later call raises the
    same. An exception of the output TStream never crosses the library: the write function
    answers 1, which stops the conversion, and the call that ran it raises that very exception
    once the library has returned. One object is used by one thread at a time. }
  TFlatCsvConverter = class
  private
    FStream: PFlatCsvStream;
    FDescribed: string;
    FOutput: TStream;
    FFailure: TObject;
    FRunning: Boolean;
    procedure Made(const FunctionName: string; Given: PFlatCsvStream);
    procedure Start(const FunctionName: string; Output: TStream);
    procedure Done(const FunctionName: string; Answer: Integer);
    function State(out Message: string): Integer;
    procedure Failed(const FunctionName: string; Answer: Integer);
    function GetMessage: string;
    function GetCause: TFlatCsvCause;
  public
    { From the layout file at Layout. Options: the option words joined by commas, as
      ConvertFile's ('' for none; 'header,trim', 'first-line=41', 'threads=0', ...). }
    constructor Create(const Layout, Separator, Options: AnsiString); overload;
    { From the layout file's text, as the file holds it (what a cluster ships to its workers). }
    constructor CreateFromText(const LayoutText: TFlatCsvBytes;
      const Separator, Options: AnsiString); overload;
{$IFDEF FLATCSV_UNICODESTRING}
    { The same for UnicodeString: on Windows through flatcsv_stream_newW (any character in the
      path and the separator), elsewhere in UTF-8. }
    constructor Create(const Layout, Separator, Options: UnicodeString); overload;
    constructor CreateFromText(const LayoutText: TFlatCsvBytes;
      const Separator, Options: UnicodeString); overload;
{$ENDIF}
    destructor Destroy; override;
    { The next Count bytes of the data, at Buffer; the output of the lines that they complete
      goes into Output. }
    procedure Feed(const Buffer; Count: Integer; Output: TStream);
    { The end of the data: the rest of the output (a last line without a line end, the header of
      an empty data) goes into Output. A Feed after it raises (Cause.Code
      FLATCSV_STREAM_FINISHED). }
    procedure Finish(Output: TStream);
    { Converts what Input holds, from where it stands to its end, BufferSize bytes at a time,
      into Output, and finishes. Returns the warning (bytes written as U+FFFD), or ''. }
    function Convert(Input, Output: TStream; BufferSize: Integer = 1048576): string;
    { What the object says: the cause of its failure, its warning, or ''. }
    property Message: string read GetMessage;
    { The cause as data: Code FLATCSV_OK while it converts, else why not. }
    property Cause: TFlatCsvCause read GetCause;
    { The conversion object, for the C functions. }
    property Handle: PFlatCsvStream read FStream;
  end;

{ The conversions of flatcsv.h, each returning when it ran and raising EFlatCsvError when it did
  not. An argument holding a NUL character raises EFlatCsvArgumentError: the library would read
  it only up to there. The AnsiString wrappers give the library the bytes as they are. }
procedure ConvertSep(const Data, Output, Separator, Layout: AnsiString); overload;
procedure ConvertCsv(const Data, FileName, Folder, Layout: AnsiString); overload;
procedure ConvertCsvNumbered(const Data, FileName, Folder, Layout: AnsiString); overload;

{ flatcsv_convert: converts Data into Output with Separator between the fields, shaped by
  Options, the option words joined by commas ('' for none; 'header,trim,quote', 'schema', ...:
  flatcsv.h lists them). Returns '' after a clean run, or the library's warning (the conversion
  ran, and schema.ini was not written). Raises EFlatCsvError, whose LibraryMessage is the
  library's cause and whose Cause is the same as data, when the conversion did not run, and
  EFlatCsvOptionsError when the library refuses the options. It calls flatcsv_convert_cause, so
  it needs a library of version 1.2.0 or later. The library's message is UTF-8. }
function ConvertFile(const Data, Output, Separator, Layout, Options: AnsiString): string;
  overload;

{$IFDEF FLATCSV_UNICODESTRING}
{ The same for UnicodeString, the string of Delphi 2009 and later. On Windows they call the
  UTF-16 functions (flatsepW, flatcsvW, flatcsvcptW, flatcsv_convertW), so that any file name,
  and a path longer than MAX_PATH, reaches the file system; elsewhere they give the 8-bit
  functions each argument in UTF-8, the encoding of file names there. }
procedure ConvertSep(const Data, Output, Separator, Layout: UnicodeString); overload;
procedure ConvertCsv(const Data, FileName, Folder, Layout: UnicodeString); overload;
procedure ConvertCsvNumbered(const Data, FileName, Folder, Layout: UnicodeString); overload;
function ConvertFile(const Data, Output, Separator, Layout, Options: UnicodeString):
  UnicodeString; overload;
{$ENDIF}

implementation

type
  { Bytes that no assignment converts to another code page. }
  TRawString = TFlatCsvBytes;
  TFlatFunction = function(a, b, c, d: PAnsiChar): Integer; cdecl;
  TArgumentNames = array[0..3] of string;
  TArguments = array[0..3] of TRawString;
{$IFDEF FLATCSV_UNICODESTRING}
  TUnicodeArguments = array[0..3] of UnicodeString;
{$ENDIF}
{$IFDEF FLATCSV_WIDE}
  TFlatFunctionW = function(a, b, c, d: PWideChar): Integer; cdecl;
{$ENDIF}

const
  SepNames: TArgumentNames = ('data', 'output', 'separator', 'layout');
  CsvNames: TArgumentNames = ('data', 'file name', 'folder', 'layout');
  { The size of flatcsv_convert's message buffer, in bytes or WideChars: room for a line that
    names two paths of the longest length Windows allows, each with its control characters
    escaped. }
  MessageSize = 65536;

constructor EFlatCsvError.CreateResult(const FunctionName: string; ResultCode: Integer;
  const Described: string);
begin
  inherited CreateFmt('%s returned %d: %s', [FunctionName, ResultCode, Described]);
  FFunctionName := FunctionName;
  FResultCode := ResultCode;
end;

constructor EFlatCsvError.CreateMessage(const FunctionName: string; ResultCode: Integer;
  const Described, LibraryMessage: string);
begin
  if LibraryMessage = '' then
    inherited CreateFmt('%s returned %d: %s', [FunctionName, ResultCode, Described])
  else
    inherited CreateFmt('%s returned %d: %s (%s)',
      [FunctionName, ResultCode, LibraryMessage, Described]);
  FFunctionName := FunctionName;
  FResultCode := ResultCode;
  FLibraryMessage := LibraryMessage;
end;

constructor EFlatCsvError.CreateCause(const FunctionName: string; ResultCode: Integer;
  const Described, LibraryMessage: string; const Cause: TFlatCsvCause);
begin
  CreateMessage(FunctionName, ResultCode, Described, LibraryMessage);
  FCause := Cause;
  FHasCause := True;
end;

{ The arguments as the message shows them: name 'value', ... }
function Described(const Names: array of string; const Shown: array of string): string;
var
  I: Integer;
begin
  Result := '';
  for I := 0 to High(Names) do
  begin
    if I > 0 then
      Result := Result + ', ';
    Result := Result + Names[I] + ' ''' + Shown[I] + '''';
  end;
end;

procedure CheckNul(const FunctionName, Name: string; HasNul: Boolean);
begin
  if HasNul then
    raise EFlatCsvArgumentError.CreateFmt('%s: the %s holds a NUL character',
      [FunctionName, Name]);
end;

procedure CheckArguments(const FunctionName: string; const Names: TArgumentNames;
  const Arguments: TArguments);
var
  I: Integer;
begin
  for I := 0 to 3 do
    CheckNul(FunctionName, Names[I], Pos(#0, Arguments[I]) > 0);
end;

procedure Call(Convert: TFlatFunction; const FunctionName: string;
  const Names: TArgumentNames; const Arguments: TArguments);
var
  Answer: Integer;
begin
  CheckArguments(FunctionName, Names, Arguments);
  Answer := Convert(PAnsiChar(Arguments[0]), PAnsiChar(Arguments[1]), PAnsiChar(Arguments[2]),
    PAnsiChar(Arguments[3]));
  if Answer <> 0 then
    raise EFlatCsvError.CreateResult(FunctionName, Answer, Described(Names,
      [string(Arguments[0]), string(Arguments[1]), string(Arguments[2]),
       string(Arguments[3])]));
end;

function Arguments(const A, B, C, D: AnsiString): TArguments;
begin
  Result[0] := A;
  Result[1] := B;
  Result[2] := C;
  Result[3] := D;
end;

{$IFDEF FLATCSV_UNICODESTRING}
function DecodeUtf8(const Bytes: TRawString): UnicodeString;
begin
  {$IFDEF FPC}
  Result := UTF8Decode(Bytes);
  {$ELSE}
  Result := UTF8ToUnicodeString(Bytes);
  {$ENDIF}
end;
{$ENDIF}

{ flatcsv_convert's message, which is UTF-8, as a string (the bytes themselves where there is no
  UnicodeString). }
function MessageText(const Bytes: TRawString): string;
begin
{$IFDEF FLATCSV_UNICODESTRING}
  Result := string(DecodeUtf8(Bytes));
{$ELSE}
  Result := Bytes;
{$ENDIF}
end;

{ Raises the exception of flatcsv_convert's Answer (1, or 2 for the options), with its cause. }
procedure ConvertFailed(Answer: Integer; const Shown: array of string;
  const LibraryMessage: string; const Cause: TFlatCsvCause);
const
  Names: array[0..4] of string = ('data', 'output', 'separator', 'layout', 'options');
begin
  if Answer = 2 then
    raise EFlatCsvOptionsError.CreateCause('flatcsv_convert', Answer,
      Described(Names, Shown), LibraryMessage, Cause);
  raise EFlatCsvError.CreateCause('flatcsv_convert', Answer, Described(Names, Shown),
    LibraryMessage, Cause);
end;

{ flatcsv_convert_cause with the 8-bit strings as they are; its message, UTF-8, in Message. }
function CallConvert(const Arguments: TArguments; const Options: TRawString;
  out Message: TRawString; out Cause: TFlatCsvCause): Integer;
var
  Buffer: TRawString;
  Length: Integer;
begin
  CheckArguments('flatcsv_convert', SepNames, Arguments);
  CheckNul('flatcsv_convert', 'options', Pos(#0, Options) > 0);
  SetLength(Buffer, MessageSize);
  FillChar(Buffer[1], MessageSize, 0);
  Result := flatcsv_convert_cause(PAnsiChar(Arguments[0]), PAnsiChar(Arguments[1]),
    PAnsiChar(Arguments[2]), PAnsiChar(Arguments[3]), PAnsiChar(Options), PAnsiChar(Buffer),
    MessageSize, @Cause);
  Length := Pos(#0, Buffer) - 1;
  if Length < 0 then
    Length := MessageSize;
  Message := Copy(Buffer, 1, Length);
end;

procedure ConvertSep(const Data, Output, Separator, Layout: AnsiString);
begin
  Call(flatsep, 'flatsep', SepNames, Arguments(Data, Output, Separator, Layout));
end;

procedure ConvertCsv(const Data, FileName, Folder, Layout: AnsiString);
begin
  Call(flatcsv, 'flatcsv', CsvNames, Arguments(Data, FileName, Folder, Layout));
end;

procedure ConvertCsvNumbered(const Data, FileName, Folder, Layout: AnsiString);
begin
  Call(flatcsvcpt, 'flatcsvcpt', CsvNames, Arguments(Data, FileName, Folder, Layout));
end;

function ConvertFile(const Data, Output, Separator, Layout, Options: AnsiString): string;
var
  Message: TRawString;
  Answer: Integer;
  Cause: TFlatCsvCause;
begin
  Answer := CallConvert(Arguments(Data, Output, Separator, Layout), Options, Message, Cause);
  Result := MessageText(Message);
  if Answer <> 0 then
    ConvertFailed(Answer, [string(Data), string(Output), string(Separator), string(Layout),
      string(Options)], Result, Cause);
end;

{$IFDEF FLATCSV_UNICODESTRING}
function UnicodeArguments(const A, B, C, D: UnicodeString): TUnicodeArguments;
begin
  Result[0] := A;
  Result[1] := B;
  Result[2] := C;
  Result[3] := D;
end;

procedure CheckUnicode(const FunctionName: string; const Names: TArgumentNames;
  const Given: TUnicodeArguments);
var
  I: Integer;
begin
  for I := 0 to 3 do
    CheckNul(FunctionName, Names[I], Pos(WideChar(#0), Given[I]) > 0);
end;

{$IFDEF FLATCSV_WIDE}
procedure CallWide(Convert: TFlatFunctionW; const FunctionName: string;
  const Names: TArgumentNames; const Given: TUnicodeArguments);
var
  Answer: Integer;
begin
  CheckUnicode(FunctionName, Names, Given);
  Answer := Convert(PWideChar(Given[0]), PWideChar(Given[1]), PWideChar(Given[2]),
    PWideChar(Given[3]));
  if Answer <> 0 then
    raise EFlatCsvError.CreateResult(FunctionName, Answer, Described(Names,
      [string(Given[0]), string(Given[1]), string(Given[2]), string(Given[3])]));
end;

procedure ConvertSep(const Data, Output, Separator, Layout: UnicodeString);
begin
  CallWide(flatsepW, 'flatsep', SepNames, UnicodeArguments(Data, Output, Separator, Layout));
end;

procedure ConvertCsv(const Data, FileName, Folder, Layout: UnicodeString);
begin
  CallWide(flatcsvW, 'flatcsv', CsvNames, UnicodeArguments(Data, FileName, Folder, Layout));
end;

procedure ConvertCsvNumbered(const Data, FileName, Folder, Layout: UnicodeString);
begin
  CallWide(flatcsvcptW, 'flatcsvcpt', CsvNames,
    UnicodeArguments(Data, FileName, Folder, Layout));
end;

function ConvertFile(const Data, Output, Separator, Layout, Options: UnicodeString):
  UnicodeString;
var
  Given: TUnicodeArguments;
  Buffer: UnicodeString;
  Answer, Length: Integer;
  Cause: TFlatCsvCause;
begin
  Given := UnicodeArguments(Data, Output, Separator, Layout);
  CheckUnicode('flatcsv_convert', SepNames, Given);
  CheckNul('flatcsv_convert', 'options', Pos(WideChar(#0), Options) > 0);
  SetLength(Buffer, MessageSize);
  FillChar(Buffer[1], MessageSize * SizeOf(WideChar), 0);
  Answer := flatcsv_convert_causeW(PWideChar(Given[0]), PWideChar(Given[1]),
    PWideChar(Given[2]), PWideChar(Given[3]), PWideChar(Options), PWideChar(Buffer),
    MessageSize, @Cause);
  Length := Pos(WideChar(#0), Buffer) - 1;
  if Length < 0 then
    Length := MessageSize;
  Result := Copy(Buffer, 1, Length);
  if Answer <> 0 then
    ConvertFailed(Answer, [string(Data), string(Output), string(Separator), string(Layout),
      string(Options)], string(Result), Cause);
end;
{$ELSE}
{ The four arguments in UTF-8, each checked for a NUL character. }
function Utf8Arguments(const FunctionName: string; const Names: TArgumentNames;
  const Given: TUnicodeArguments): TArguments;
var
  I: Integer;
begin
  CheckUnicode(FunctionName, Names, Given);
  for I := 0 to 3 do
    Result[I] := UTF8Encode(Given[I]);
end;

procedure CallUtf8(Convert: TFlatFunction; const FunctionName: string;
  const Names: TArgumentNames; const Given: TUnicodeArguments);
var
  Encoded: TArguments;
  Answer: Integer;
begin
  Encoded := Utf8Arguments(FunctionName, Names, Given);
  Answer := Convert(PAnsiChar(Encoded[0]), PAnsiChar(Encoded[1]), PAnsiChar(Encoded[2]),
    PAnsiChar(Encoded[3]));
  if Answer <> 0 then
    raise EFlatCsvError.CreateResult(FunctionName, Answer, Described(Names,
      [string(Given[0]), string(Given[1]), string(Given[2]), string(Given[3])]));
end;

procedure ConvertSep(const Data, Output, Separator, Layout: UnicodeString);
begin
  CallUtf8(flatsep, 'flatsep', SepNames, UnicodeArguments(Data, Output, Separator, Layout));
end;

procedure ConvertCsv(const Data, FileName, Folder, Layout: UnicodeString);
begin
  CallUtf8(flatcsv, 'flatcsv', CsvNames, UnicodeArguments(Data, FileName, Folder, Layout));
end;

procedure ConvertCsvNumbered(const Data, FileName, Folder, Layout: UnicodeString);
begin
  CallUtf8(flatcsvcpt, 'flatcsvcpt', CsvNames,
    UnicodeArguments(Data, FileName, Folder, Layout));
end;

function ConvertFile(const Data, Output, Separator, Layout, Options: UnicodeString):
  UnicodeString;
var
  Given: TUnicodeArguments;
  Message: TRawString;
  Answer: Integer;
  Cause: TFlatCsvCause;
begin
  Given := UnicodeArguments(Data, Output, Separator, Layout);
  CheckNul('flatcsv_convert', 'options', Pos(WideChar(#0), Options) > 0);
  Answer := CallConvert(Utf8Arguments('flatcsv_convert', SepNames, Given), UTF8Encode(Options),
    Message, Cause);
  Result := DecodeUtf8(Message);
  if Answer <> 0 then
    ConvertFailed(Answer, [string(Data), string(Output), string(Separator), string(Layout),
      string(Options)], string(Result), Cause);
end;
{$ENDIF}
{$ENDIF}

{ TFlatCsvConverter }

const
  StreamNames: array[0..2] of string = ('layout', 'separator', 'options');

{ The write function of every TFlatCsvConverter (its Context): the output into the TStream of
  the call that runs. An exception stays here: kept, and raised by the call once the library has
  returned. }
function WriteOutput(Context: Pointer; Data: PAnsiChar; Size: TFlatCsvSize): Integer; cdecl;
const
  MostAtOnce = $40000000;
var
  Converter: TFlatCsvConverter;
  Part: TFlatCsvSize;
begin
  Converter := TFlatCsvConverter(Context);
  try
    while Size > 0 do
    begin
      Part := Size;
      if Part > MostAtOnce then
        Part := MostAtOnce;
      Converter.FOutput.WriteBuffer(Data^, Part);
      Inc(Data, Part);
      Dec(Size, Part);
    end;
    Result := 0;
  except
    Converter.FFailure := TObject(AcquireExceptionObject);
    Result := 1;
  end;
end;

procedure CheckStrings(const FunctionName: string; SeparatorNul, OptionsNul: Boolean);
begin
  CheckNul(FunctionName, 'separator', SeparatorNul);
  CheckNul(FunctionName, 'options', OptionsNul);
end;

constructor TFlatCsvConverter.Create(const Layout, Separator, Options: AnsiString);
begin
  inherited Create;
  CheckNul('flatcsv_stream_new', 'layout', Pos(#0, Layout) > 0);
  CheckStrings('flatcsv_stream_new', Pos(#0, Separator) > 0, Pos(#0, Options) > 0);
  FDescribed := Described(StreamNames, [string(Layout), string(Separator), string(Options)]);
  Made('flatcsv_stream_new', flatcsv_stream_new(PAnsiChar(Layout), PAnsiChar(Separator),
    PAnsiChar(Options), WriteOutput, Self));
end;

constructor TFlatCsvConverter.CreateFromText(const LayoutText: TFlatCsvBytes;
  const Separator, Options: AnsiString);
begin
  inherited Create;
  CheckStrings('flatcsv_stream_new_layout', Pos(#0, Separator) > 0, Pos(#0, Options) > 0);
  FDescribed := Described(StreamNames, [Format('text of %d bytes', [Length(LayoutText)]),
    string(Separator), string(Options)]);
  Made('flatcsv_stream_new_layout', flatcsv_stream_new_layout(PAnsiChar(LayoutText),
    Length(LayoutText), PAnsiChar(Separator), PAnsiChar(Options), WriteOutput, Self));
end;

{$IFDEF FLATCSV_UNICODESTRING}
constructor TFlatCsvConverter.Create(const Layout, Separator, Options: UnicodeString);
begin
  inherited Create;
  CheckNul('flatcsv_stream_new', 'layout', Pos(WideChar(#0), Layout) > 0);
  CheckStrings('flatcsv_stream_new', Pos(WideChar(#0), Separator) > 0,
    Pos(WideChar(#0), Options) > 0);
  FDescribed := Described(StreamNames, [string(Layout), string(Separator), string(Options)]);
{$IFDEF FLATCSV_WIDE}
  Made('flatcsv_stream_new', flatcsv_stream_newW(PWideChar(Layout), PWideChar(Separator),
    PWideChar(Options), WriteOutput, Self));
{$ELSE}
  Made('flatcsv_stream_new', flatcsv_stream_new(PAnsiChar(TRawString(UTF8Encode(Layout))),
    PAnsiChar(TRawString(UTF8Encode(Separator))), PAnsiChar(TRawString(UTF8Encode(Options))),
    WriteOutput, Self));
{$ENDIF}
end;

constructor TFlatCsvConverter.CreateFromText(const LayoutText: TFlatCsvBytes;
  const Separator, Options: UnicodeString);
begin
  inherited Create;
  CheckStrings('flatcsv_stream_new_layout', Pos(WideChar(#0), Separator) > 0,
    Pos(WideChar(#0), Options) > 0);
  FDescribed := Described(StreamNames, [Format('text of %d bytes', [Length(LayoutText)]),
    string(Separator), string(Options)]);
{$IFDEF FLATCSV_WIDE}
  Made('flatcsv_stream_new_layout', flatcsv_stream_new_layoutW(PAnsiChar(LayoutText),
    Length(LayoutText), PWideChar(Separator), PWideChar(Options), WriteOutput, Self));
{$ELSE}
  Made('flatcsv_stream_new_layout', flatcsv_stream_new_layout(PAnsiChar(LayoutText),
    Length(LayoutText), PAnsiChar(TRawString(UTF8Encode(Separator))),
    PAnsiChar(TRawString(UTF8Encode(Options))), WriteOutput, Self));
{$ENDIF}
end;
{$ENDIF}

{ A constructor that raises frees the object with Destroy, which frees the library's object. }
procedure TFlatCsvConverter.Made(const FunctionName: string; Given: PFlatCsvStream);
var
  Message: string;
  Answer: Integer;
begin
  if Given = nil then
    raise EOutOfMemory.Create(FunctionName + ': out of memory');
  FStream := Given;
  Answer := State(Message);
  if Answer <> 0 then
    Failed(FunctionName, Answer);
end;

destructor TFlatCsvConverter.Destroy;
begin
  if FStream <> nil then
    flatcsv_stream_free(FStream);
  FStream := nil;
  inherited Destroy;
end;

function TFlatCsvConverter.State(out Message: string): Integer;
var
{$IFDEF FLATCSV_WIDE}
  Buffer: UnicodeString;
{$ELSE}
  Buffer: TRawString;
{$ENDIF}
  Length: Integer;
begin
{$IFDEF FLATCSV_WIDE}
  SetLength(Buffer, MessageSize);
  FillChar(Buffer[1], MessageSize * SizeOf(WideChar), 0);
  Result := flatcsv_stream_messageW(FStream, PWideChar(Buffer), MessageSize);
  Length := Pos(WideChar(#0), Buffer) - 1;
{$ELSE}
  SetLength(Buffer, MessageSize);
  FillChar(Buffer[1], MessageSize, 0);
  Result := flatcsv_stream_message(FStream, PAnsiChar(Buffer), MessageSize);
  Length := Pos(#0, Buffer) - 1;
{$ENDIF}
  if Length < 0 then
    Length := MessageSize;
{$IFDEF FLATCSV_WIDE}
  Message := string(Copy(Buffer, 1, Length));
{$ELSE}
  Message := MessageText(Copy(Buffer, 1, Length));
{$ENDIF}
end;

procedure TFlatCsvConverter.Failed(const FunctionName: string; Answer: Integer);
var
  Message: string;
  Cause: TFlatCsvCause;
begin
  State(Message);
  flatcsv_stream_cause(FStream, @Cause);
  if Answer = 2 then
    raise EFlatCsvOptionsError.CreateCause(FunctionName, Answer, FDescribed, Message, Cause);
  raise EFlatCsvError.CreateCause(FunctionName, Answer, FDescribed, Message, Cause);
end;

procedure TFlatCsvConverter.Start(const FunctionName: string; Output: TStream);
begin
  if Output = nil then
    raise EFlatCsvArgumentError.CreateFmt('%s: the output is nil', [FunctionName]);
  { A TStream that feeds this object from inside its own Write would enter the library again. }
  if FRunning then
    raise EFlatCsvArgumentError.CreateFmt('%s: the converter is already converting',
      [FunctionName]);
  FRunning := True;
  FOutput := Output;
end;

procedure TFlatCsvConverter.Done(const FunctionName: string; Answer: Integer);
var
  Failure: TObject;
begin
  FRunning := False;
  FOutput := nil;
  if FFailure <> nil then
  begin
    Failure := FFailure;
    FFailure := nil;
    raise Failure;
  end;
  if Answer <> 0 then
    Failed(FunctionName, Answer);
end;

procedure TFlatCsvConverter.Feed(const Buffer; Count: Integer; Output: TStream);
begin
  if Count < 0 then
    raise EFlatCsvArgumentError.CreateFmt('flatcsv_stream_feed: a count of %d bytes', [Count]);
  Start('flatcsv_stream_feed', Output);
  Done('flatcsv_stream_feed', flatcsv_stream_feed(FStream, @Buffer, Count));
end;

procedure TFlatCsvConverter.Finish(Output: TStream);
begin
  Start('flatcsv_stream_finish', Output);
  Done('flatcsv_stream_finish', flatcsv_stream_finish(FStream));
end;

function TFlatCsvConverter.Convert(Input, Output: TStream; BufferSize: Integer): string;
var
  Buffer: array of Byte;
  Read: Integer;
  Message: string;
begin
  if BufferSize < 1 then
    raise EFlatCsvArgumentError.CreateFmt('Convert: a buffer of %d bytes', [BufferSize]);
  SetLength(Buffer, BufferSize);
  repeat
    Read := Input.Read(Buffer[0], BufferSize);
    if Read > 0 then
      Feed(Buffer[0], Read, Output);
  until Read <= 0;
  Finish(Output);
  if State(Message) = 0 then
    Result := Message
  else
    Result := '';
end;

function TFlatCsvConverter.GetMessage: string;
begin
  State(Result);
end;

function TFlatCsvConverter.GetCause: TFlatCsvCause;
begin
  flatcsv_stream_cause(FStream, @Result);
end;

end.
