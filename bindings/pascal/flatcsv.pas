{ flatcsv.pas -- the flatcsv library's functions for Delphi and Free Pascal.

  The C functions are declared as flatcsv.h declares them: the same names and argument order,
  NUL-terminated 8-bit strings (PAnsiChar) in, the Integer result (0 when the conversion ran,
  1 when it did not, 2 for flatcsv_convert's malformed options) out, the C calling convention; on
  Windows also the DLL's UTF-16 twins (PWideChar). TFlatCsvCause is flatcsv.h's flatcsv_cause,
  which flatcsv_convert_cause fills. The wrappers ConvertSep, ConvertCsv, ConvertCsvNumbered and
  ConvertFile raise EFlatCsvError, naming the arguments, when the conversion did not run, so that
  a failed conversion cannot pass unnoticed; ConvertFile's carries the cause as data.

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
  SysUtils;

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
{$IFDEF FLATCSV_UNICODESTRING}
  { Bytes that no assignment converts to another code page. }
  TRawString = RawByteString;
{$ELSE}
  TRawString = AnsiString;
{$ENDIF}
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

end.
