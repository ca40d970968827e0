{ Tests of the Pascal binding against a built library: a plain program that exits with 1 when a
  case fails.
    fpc -Fubindings/pascal -Flbuild/release -FUbuild/pascal -obuild/pascal/test_flatcsv \
        bindings/pascal/tests/test_flatcsv.pas
    LD_LIBRARY_PATH=build/release build/pascal/test_flatcsv }
program test_flatcsv;

{$IFDEF FPC}
  {$MODE DELPHI}
  {$H+}
{$ENDIF}

uses
  {$IFDEF UNIX} cwstring, {$ENDIF}
  Classes, SysUtils, flatcsv;

var
  Passed, Failed, Skipped: Integer;
  Folder: AnsiString;

type
  ESkip = class(Exception);
  TCase = procedure;

procedure Check(Condition: Boolean; const What: string);
begin
  if not Condition then
    raise Exception.Create('expected: ' + What);
end;

procedure RunCase(const Name: string; Body: TCase);
begin
  try
    Body;
    Inc(Passed);
    WriteLn('ok    ', Name);
  except
    on Error: ESkip do
    begin
      Inc(Skipped);
      WriteLn('skip  ', Name, ': ', Error.Message);
    end;
    on Error: Exception do
    begin
      Inc(Failed);
      WriteLn('FAIL  ', Name, ': ', Error.ClassName, ': ', Error.Message);
    end;
  end;
end;

function ReadBytes(const Path: AnsiString): AnsiString;
var
  Stream: TFileStream;
begin
  Stream := TFileStream.Create(Path, fmOpenRead);
  try
    SetLength(Result, Stream.Size);
    if Stream.Size > 0 then
      Stream.ReadBuffer(Result[1], Stream.Size);
  finally
    Stream.Free;
  end;
end;

procedure WriteBytes(const Path, Bytes: AnsiString);
var
  Stream: TFileStream;
begin
  Stream := TFileStream.Create(Path, fmCreate);
  try
    if Bytes <> '' then
      Stream.WriteBuffer(Bytes[1], Length(Bytes));
  finally
    Stream.Free;
  end;
end;

{ Lines with the platform's line end. }
function Lines(const Items: array of AnsiString): AnsiString;
var
  I: Integer;
begin
  Result := '';
  for I := Low(Items) to High(Items) do
    Result := Result + Items[I] + LineEnding;
end;

function InFolder(const Name: AnsiString): AnsiString;
begin
  Result := Folder + '/' + Name;
end;

{ The names in the folder, sorted, one per line. }
function Entries: AnsiString;
var
  Found: TSearchRec;
  Names: TStringList;
begin
  Names := TStringList.Create;
  try
    if FindFirst(InFolder('*'), faAnyFile, Found) = 0 then
      repeat
        if (Found.Name <> '.') and (Found.Name <> '..') then
          Names.Add(Found.Name);
      until FindNext(Found) <> 0;
    FindClose(Found);
    Names.Sort;
    Result := Names.Text;
  finally
    Names.Free;
  end;
end;

{ A fresh folder with a data file of two records and a layout of two columns. }
procedure FreshFolder;
var
  Found: TSearchRec;
begin
  if FindFirst(InFolder('*'), faAnyFile, Found) = 0 then
    repeat
      if (Found.Name <> '.') and (Found.Name <> '..') then
        DeleteFile(InFolder(Found.Name));
    until FindNext(Found) <> 0;
  FindClose(Found);
  WriteBytes(InFolder('data.dat'), '001SMITH'#13#10'002JONES'#13#10);
  WriteBytes(InFolder('data.layout'), 'CODE;0;3'#10'NAME;3;5'#10);
end;

const
  SchemaHead: array[0..4] of AnsiString = ('[OUT.CSV]', 'ColNameHeader=False',
    'Format=Delimited(;)', 'MaxScanRows=10', 'CharacterSet=ANSI');

procedure Conversions;
begin
  FreshFolder;
  ConvertSep(InFolder('data.dat'), InFolder('out.txt'), ', ', InFolder('data.layout'));
  Check(ReadBytes(InFolder('out.txt')) = Lines(['001, SMITH', '002, JONES']), 'flatsep output');
  ConvertSep(InFolder('data.dat'), InFolder('out.txt'), '', InFolder('data.layout'));
  Check(ReadBytes(InFolder('out.txt')) = Lines(['001SMITH', '002JONES']), 'empty separator');
  ConvertCsv(InFolder('data.dat'), 'OUT.CSV', Folder, InFolder('data.layout'));
  Check(ReadBytes(InFolder('OUT.CSV')) = Lines(['001;SMITH', '002;JONES']), 'flatcsv output');
  Check(ReadBytes(InFolder('schema.ini')) = Lines(SchemaHead) +
    Lines(['col1=CODE Char Width 3', 'col2=NAME Char Width 5']), 'flatcsv schema.ini');
  ConvertCsvNumbered(InFolder('data.dat'), 'OUT.CSV', Folder, InFolder('data.layout'));
  Check(ReadBytes(InFolder('OUT.CSV')) = Lines(['1;001;SMITH', '2;002;JONES']),
    'flatcsvcpt output');
  Check(ReadBytes(InFolder('schema.ini')) = Lines(SchemaHead) +
    Lines(['col1=CPTENR Char Width 10', 'col2=CODE Char Width 3', 'col3=NAME Char Width 5']),
    'flatcsvcpt schema.ini');
end;

procedure NativeResults;
begin
  FreshFolder;
  Check(flatsep(PAnsiChar(InFolder('data.dat')), PAnsiChar(InFolder('out.txt')), ';',
    PAnsiChar(InFolder('data.layout'))) = 0, 'flatsep answers 0');
  Check(flatsep(PAnsiChar(InFolder('missing.dat')), PAnsiChar(InFolder('out.txt')), ';',
    PAnsiChar(InFolder('data.layout'))) = 1, 'flatsep answers 1 for a missing data file');
  Check(flatcsv.flatcsv(PAnsiChar(InFolder('data.dat')), 'OUT.CSV', PAnsiChar(Folder), nil) = 1,
    'flatcsv answers 1 for a nil layout');
  Check(flatcsvcpt(PAnsiChar(InFolder('missing.dat')), 'OUT.CSV', PAnsiChar(Folder),
    PAnsiChar(InFolder('data.layout'))) = 1, 'flatcsvcpt answers 1 for a missing data file');
end;

{ Calls one wrapper with four arguments and returns the exception it raised, or nil. }
function Raised(Which: Integer; const A, B, C, D: AnsiString): Exception;
begin
  Result := nil;
  try
    case Which of
      0: ConvertSep(A, B, C, D);
      1: ConvertCsv(A, B, C, D);
      2: ConvertCsvNumbered(A, B, C, D);
      3: ConvertFile(A, B, C, D, 'header');
    end;
  except
    on Error: Exception do
      Result := Exception(AcquireExceptionObject);
  end;
end;

const
  FunctionNames: array[0..3] of string = ('flatsep', 'flatcsv', 'flatcsvcpt', 'flatcsv_convert');

type
  TGiven = array[0..3] of AnsiString;

{ Sound arguments for wrapper Which (0 ConvertSep, 1 ConvertCsv, 2 ConvertCsvNumbered,
  3 ConvertFile). }
function Sound(Which: Integer): TGiven;
begin
  Result[0] := InFolder('data.dat');
  if Which in [0, 3] then
  begin
    Result[1] := InFolder('out.txt');
    Result[2] := ';';
  end
  else
  begin
    Result[1] := 'OUT.CSV';
    Result[2] := Folder;
  end;
  Result[3] := InFolder('data.layout');
end;

procedure ResultOneRaises;
var
  Which, I: Integer;
  Error: Exception;
  Given: TGiven;
begin
  FreshFolder;
  for Which := 0 to 2 do
  begin
    Given := Sound(Which);
    Given[0] := InFolder('missing.dat');
    if Which > 0 then
      Given[2] := InFolder('no folder');
    Error := Raised(Which, Given[0], Given[1], Given[2], Given[3]);
    try
      Check(Error is EFlatCsvError, FunctionNames[Which] + ' raises EFlatCsvError');
      Check(EFlatCsvError(Error).FunctionName = FunctionNames[Which], 'FunctionName');
      Check(EFlatCsvError(Error).ResultCode = 1, 'ResultCode 1');
      Check(Pos(FunctionNames[Which] + ' returned 1: data ''', Error.Message) = 1,
        'message: ' + Error.Message);
      for I := 0 to 3 do
        Check(Pos('''' + Given[I] + '''', Error.Message) > 0,
          'message names ' + Given[I] + ': ' + Error.Message);
    finally
      Error.Free;
    end;
  end;
end;

procedure NulCharacters;
var
  Which, Place: Integer;
  Before: AnsiString;
  Error: Exception;
  Given: TGiven;
begin
  FreshFolder;
  Before := Entries;
  for Which := 0 to 3 do
    for Place := 0 to 3 do
    begin
      Given := Sound(Which);
      Given[Place] := InFolder('out'#0'.txt');
      Error := Raised(Which, Given[0], Given[1], Given[2], Given[3]);
      try
        Check(Error is EFlatCsvArgumentError, Format('%s argument %d raises ' +
          'EFlatCsvArgumentError', [FunctionNames[Which], Place + 1]));
        Check(Pos('NUL', Error.Message) > 0, 'message: ' + Error.Message);
        Check(Entries = Before, 'nothing touched');
      finally
        Error.Free;
      end;
    end;
end;

{ The UnicodeString wrappers give the library UTF-8, whatever the system's code page: a name that
  an ISO 8859-1 code page could not hold reaches the file system as its UTF-8 bytes. }
procedure UnicodeNames;
const
  Name: UnicodeString = 'DONN'#$00C9'ES-'#$00E9'.CSV';
  Omega: UnicodeString = 'OMEGA-'#$03A9'.CSV';
  { Free Pascal takes a plain literal for an AnsiString: typed constants pick the overload. }
  Semicolon: UnicodeString = ';';
  NoOptions: UnicodeString = '';
var
  Saved: TSystemCodePage;
  Missing: UnicodeString;
begin
  if DefaultSystemCodePage <> CP_UTF8 then
    raise ESkip.Create('the code page is not UTF-8 (set LANG to a UTF-8 locale)');
  FreshFolder;
  ConvertCsv(UnicodeString(InFolder('data.dat')), Name, UnicodeString(Folder),
    UnicodeString(InFolder('data.layout')));
  Check(FileExists(InFolder(UTF8Encode(Name))), 'the folder holds the UTF-8 name');
  Saved := DefaultSystemCodePage;
  { ISO 8859-1 holds the accented letters and no Greek. }
  DefaultSystemCodePage := 28591;
  try
    ConvertCsv(UnicodeString(InFolder('data.dat')), Omega, UnicodeString(Folder),
      UnicodeString(InFolder('data.layout')));
    ConvertFile(UnicodeString(InFolder('data.dat')), UnicodeString(Folder) + '/F-' + Omega,
      Semicolon, UnicodeString(InFolder('data.layout')), NoOptions);
  finally
    DefaultSystemCodePage := Saved;
  end;
  Missing := UnicodeString(Folder) + '/' + Omega + '.dat';
  try
    ConvertFile(Missing, UnicodeString(InFolder('out.txt')), Semicolon,
      UnicodeString(InFolder('data.layout')), NoOptions);
    Check(False, 'a missing data file raises');
  except
    on Error: EFlatCsvError do
      { The library's message is UTF-8: decoded, it names the file as given. }
      Check(Pos('cannot open data file ''' + UTF8Encode(Missing) + '''',
        UTF8Encode(UnicodeString(Error.LibraryMessage))) = 1, 'the message names the file');
  end;
  Check(ReadBytes(InFolder(UTF8Encode(Omega))) = Lines(['001;SMITH', '002;JONES']),
    'ConvertCsv wrote the UTF-8 name');
  Check(ReadBytes(InFolder(UTF8Encode('F-' + Omega))) = Lines(['001;SMITH', '002;JONES']),
    'ConvertFile wrote the UTF-8 name');
end;

{ A data file with blanks to trim, a separator, a double quote and a lone CR inside fields, and a
  short line. }
procedure ShapedFolder;
begin
  FreshFolder;
  WriteBytes(InFolder('data.dat'), '001 SMITH '#13#10'002JO,NE'#13#10'003"Q"'#13'X'#13#10 +
    '4'#13#10);
  WriteBytes(InFolder('data.layout'), 'CODE;0;3'#10'NAME;3;7'#10);
end;

{ ConvertFile writes byte for byte what the tool writes for the same options. }
procedure ConvertFileIsTheTool;
const
  Cases: array[0..6] of AnsiString = ('', 'header', 'trim', 'quote', 'crlf', 'number',
    'header,trim,quote,crlf,number');
  Separators: array[0..1] of AnsiString = (',', ' | ');
var
  Tool: AnsiString;
  I, J, K: Integer;
  Flags: TStringList;
  Arguments: array of AnsiString;
begin
  Tool := GetEnvironmentVariable('FLATCSV_TOOL');
  if Tool = '' then
    raise ESkip.Create('FLATCSV_TOOL names no flatcsv tool');
  ShapedFolder;
  Flags := TStringList.Create;
  try
    for J := 0 to High(Separators) do
      for I := 0 to High(Cases) do
      begin
        Check(ConvertFile(InFolder('data.dat'), InFolder('ours.txt'), Separators[J],
          InFolder('data.layout'), Cases[I]) = '', 'a clean run for ' + Cases[I]);
        Flags.CommaText := Cases[I];
        SetLength(Arguments, Flags.Count + 6);
        Arguments[0] := 'sep';
        Arguments[1] := '--quiet';
        for K := 0 to Flags.Count - 1 do
          Arguments[K + 2] := '--' + Flags[K];
        K := Flags.Count + 2;
        Arguments[K] := InFolder('data.dat');
        Arguments[K + 1] := InFolder('tools.txt');
        Arguments[K + 2] := Separators[J];
        Arguments[K + 3] := InFolder('data.layout');
        Check(ExecuteProcess(Tool, Arguments) = 0, 'the tool ran for ' + Cases[I]);
        Check(ReadBytes(InFolder('ours.txt')) = ReadBytes(InFolder('tools.txt')),
          'the tool''s output for ''' + Cases[I] + ''' and ''' + Separators[J] + '''');
      end;
  finally
    Flags.Free;
  end;
  Check(not FileExists(InFolder('schema.ini')), 'no schema.ini');
end;

{ ConvertFile with no options is ConvertSep, with schema ConvertCsv, with schema and number
  ConvertCsvNumbered: the output and schema.ini byte for byte. }
procedure ConvertFileIsCsv;
const
  Options: array[0..2] of AnsiString = ('', 'schema', 'Number, Schema');
var
  Which: Integer;
  Output, Schema, Expected, ExpectedSchema: AnsiString;
begin
  ShapedFolder;
  Output := InFolder('OUT.CSV');
  Schema := InFolder('schema.ini');
  for Which := 0 to 2 do
  begin
    case Which of
      0: ConvertSep(InFolder('data.dat'), Output, ';', InFolder('data.layout'));
      1: ConvertCsv(InFolder('data.dat'), 'OUT.CSV', Folder, InFolder('data.layout'));
      2: ConvertCsvNumbered(InFolder('data.dat'), 'OUT.CSV', Folder, InFolder('data.layout'));
    end;
    Expected := ReadBytes(Output);
    ExpectedSchema := '';
    if FileExists(Schema) then
      ExpectedSchema := ReadBytes(Schema);
    DeleteFile(Output);
    DeleteFile(Schema);
    Check(ConvertFile(InFolder('data.dat'), Output, ';', InFolder('data.layout'),
      Options[Which]) = '', 'a clean run for ' + Options[Which]);
    Check(ReadBytes(Output) = Expected, 'the output for ' + Options[Which]);
    if ExpectedSchema = '' then
      Check(not FileExists(Schema), 'no schema.ini for ' + Options[Which])
    else
      Check(ReadBytes(Schema) = ExpectedSchema, 'schema.ini for ' + Options[Which]);
  end;
end;

{ A run with a warning returns it; one that did not run raises EFlatCsvError with the library's
  cause; malformed options raise EFlatCsvOptionsError and touch nothing. }
procedure ConvertFileAnswers;
var
  Warning, Before: AnsiString;
  Error: Exception;
  Cause: TFlatCsvCause;
begin
  FreshFolder;
  { The record as flatcsv.h lays it out: eight Integers, then the counts from offset 32. }
  Check(SizeOf(TFlatCsvCause) = 56, 'TFlatCsvCause is 56 bytes');
  Check(PtrUInt(@Cause.Line) - PtrUInt(@Cause) = 32, 'the counts from offset 32');
  Check(CreateDir(InFolder('schema.ini')), 'schema.ini made a folder');
  Warning := ConvertFile(InFolder('data.dat'), InFolder('OUT.CSV'), ';',
    InFolder('data.layout'), 'schema');
  Check(Pos('warning: could not write schema file', Warning) = 1, 'the warning: ' + Warning);
  Check(ReadBytes(InFolder('OUT.CSV')) = Lines(['001;SMITH', '002;JONES']), 'the output');
  FillChar(Cause, SizeOf(Cause), $A5);
  Check(flatcsv_convert_cause(PAnsiChar(InFolder('data.dat')), PAnsiChar(InFolder('OUT.CSV')),
    ';', PAnsiChar(InFolder('data.layout')), 'schema', nil, 0, @Cause) = 0,
    'flatcsv_convert_cause runs without schema.ini');
  Check((Cause.Code = FLATCSV_OK) and (Cause.Warning = FLATCSV_OPEN_FAILED) and
    (Cause.WarningFile = FLATCSV_FILE_SCHEMA) and (Cause.WarningSystemError <> 0) and
    (Cause.Line = 0) and (Cause.Replaced = 0), 'the warning about schema.ini as data');
  RemoveDir(InFolder('schema.ini'));

  Error := Raised(3, InFolder('missing.dat'), InFolder('out.txt'), ';', InFolder('data.layout'));
  try
    Check((Error is EFlatCsvError) and not (Error is EFlatCsvOptionsError),
      'result 1 raises EFlatCsvError');
    Check(EFlatCsvError(Error).FunctionName = 'flatcsv_convert', 'FunctionName');
    Check(EFlatCsvError(Error).ResultCode = 1, 'ResultCode 1');
    Check(Pos('cannot open data file ''' + InFolder('missing.dat') + '''',
      EFlatCsvError(Error).LibraryMessage) = 1,
      'LibraryMessage: ' + EFlatCsvError(Error).LibraryMessage);
    Check(Pos('flatcsv_convert returned 1: ' + EFlatCsvError(Error).LibraryMessage +
      ' (data ''', Error.Message) = 1, 'message: ' + Error.Message);
    Check(Pos('options ''header''', Error.Message) > 0, 'message: ' + Error.Message);
    { The cause as data: ENOENT on Linux and ERROR_FILE_NOT_FOUND on Windows are both 2. }
    Check(EFlatCsvError(Error).HasCause, 'the cause as data');
    Check((EFlatCsvError(Error).Cause.Code = FLATCSV_OPEN_FAILED) and
      (EFlatCsvError(Error).Cause.WhichFile = FLATCSV_FILE_DATA) and
      (EFlatCsvError(Error).Cause.SystemError = 2) and
      (EFlatCsvError(Error).Cause.Replaced = 0), 'open failed, data, 2');
  finally
    Error.Free;
  end;

  WriteBytes(InFolder('out.txt'), 'kept');
  Before := Entries;
  Error := nil;
  try
    ConvertFile(InFolder('data.dat'), InFolder('out.txt'), '', InFolder('data.layout'),
      'quote');
  except
    on E: Exception do
      Error := Exception(AcquireExceptionObject);
  end;
  try
    Check(Error is EFlatCsvOptionsError, 'result 2 raises EFlatCsvOptionsError');
    Check(EFlatCsvError(Error).ResultCode = 2, 'ResultCode 2');
    Check(Pos('quote cannot use', EFlatCsvError(Error).LibraryMessage) = 1,
      'LibraryMessage: ' + EFlatCsvError(Error).LibraryMessage);
    Check(EFlatCsvError(Error).Cause.Code = FLATCSV_BAD_OPTIONS, 'the code of result 2');
  finally
    Error.Free;
  end;
  Check(Entries = Before, 'nothing created');
  Check(ReadBytes(InFolder('out.txt')) = 'kept', 'nothing emptied');
end;

{ The bytes that a memory stream holds. }
function StreamBytes(Stream: TMemoryStream): AnsiString;
begin
  SetLength(Result, Stream.Size);
  if Stream.Size > 0 then
    Move(Stream.Memory^, Result[1], Stream.Size);
end;

{ The exception that is being handled, kept for the caller to free. }
function Caught: Exception;
begin
  Result := Exception(AcquireExceptionObject);
end;

{ TFlatCsvConverter fed in parts of any size writes what ConvertFile writes for a file of the
  same bytes, with the same options; and Convert takes a TStream in and a TStream out. }
procedure StreamIsConvertFile;
const
  Cases: array[0..6] of AnsiString = ('', 'header,trim,quote', 'number,first-line=41,crlf',
    'encoding=utf-8,invalid=replace,header', 'encoding=cp1252,threads=2,number',
    'threads=0,header', 'record-length=7');
  Most: array[0..2] of Integer = (1, 7, 5000);
var
  Data, Expected, Warning, LayoutText: AnsiString;
  I, J, K, At, Size: Integer;
  Converter: TFlatCsvConverter;
  Output: TMemoryStream;
  Input: TFileStream;
begin
  Check(SizeOf(TFlatCsvPiece) = 32, 'TFlatCsvPiece is 32 bytes');
  FreshFolder;
  { Blanks, quotes and separators, CR LF and LF, bytes above ASCII (one that UTF-8 cannot read),
    a line longer than the rest, a last line without its line end. }
  Data := '';
  for I := 0 to 199 do
  begin
    Data := Data + Format('%.3d SM"I,TH ', [I]) + AnsiChar($E9);
    if I mod 3 = 0 then
      Data := Data + #13#10
    else
      Data := Data + #10;
  end;
  Data := Data + StringOfChar('L', 3000) + #10'003' + AnsiChar($FF) + 'X'#13#10'4';
  WriteBytes(InFolder('data.dat'), Data);
  LayoutText := 'CODE;0;3'#10'NAME;3;7'#10'REST;10;-1'#10;
  WriteBytes(InFolder('data.layout'), LayoutText);
  RandSeed := 20270102;
  for I := 0 to High(Cases) do
  begin
    Warning := ConvertFile(InFolder('data.dat'), InFolder('out.csv'), ',',
      InFolder('data.layout'), Cases[I]);
    Expected := ReadBytes(InFolder('out.csv'));
    for J := 0 to High(Most) do
      for K := 0 to 1 do
      begin
        if K = 0 then
          Converter := TFlatCsvConverter.Create(InFolder('data.layout'), ',', Cases[I])
        else
          Converter := TFlatCsvConverter.CreateFromText(LayoutText, ',', Cases[I]);
        Output := TMemoryStream.Create;
        try
          At := 1;
          while At <= Length(Data) do
          begin
            Size := 1 + Random(Most[J]);
            if Size > Length(Data) - At + 1 then
              Size := Length(Data) - At + 1;
            Converter.Feed(Data[At], Size, Output);
            Inc(At, Size);
          end;
          Converter.Finish(Output);
          Converter.Finish(Output);
          Check(StreamBytes(Output) = Expected, Format('the output of ''%s'' fed in parts of ' +
            'up to %d bytes (from the layout''s text: %d)', [Cases[I], Most[J], K]));
          { The same warning, which names the data in its own words. }
          Check((Converter.Message = '') = (Warning = ''), 'the warning of ' + Cases[I]);
        finally
          Output.Free;
          Converter.Free;
        end;
      end;
  end;
  ConvertFile(InFolder('data.dat'), InFolder('out.csv'), '|', InFolder('data.layout'),
    Cases[1]);
  Converter := TFlatCsvConverter.Create(InFolder('data.layout'), '|', Cases[1]);
  Input := TFileStream.Create(InFolder('data.dat'), fmOpenRead);
  Output := TMemoryStream.Create;
  try
    Check(Converter.Convert(Input, Output, 10) = '', 'a clean run');
    Check(StreamBytes(Output) = ReadBytes(InFolder('out.csv')),
      'Convert(TStream, TStream) writes what ConvertFile writes');
    Check(Converter.Cause.Code = FLATCSV_OK, 'the cause of a clean run');
  finally
    Output.Free;
    Input.Free;
    Converter.Free;
  end;
end;

{ A converter that cannot be made raises as ConvertFile raises; one that fails stays failed, with
  its cause, and the lines before the failure are written. }
procedure StreamFailures;
var
  Error: Exception;
  Converter: TFlatCsvConverter;
  Output: TMemoryStream;
  Data, Message: AnsiString;
begin
  FreshFolder;
  Error := nil;
  try
    TFlatCsvConverter.Create(InFolder('no.layout'), ',', '').Free;
  except
    Error := Caught;
  end;
  try
    Check(Error is EFlatCsvError, 'a missing layout raises EFlatCsvError');
    Check(EFlatCsvError(Error).FunctionName = 'flatcsv_stream_new', 'FunctionName');
    { ENOENT on Linux and ERROR_FILE_NOT_FOUND on Windows are both 2. }
    Check((EFlatCsvError(Error).Cause.Code = FLATCSV_OPEN_FAILED) and
      (EFlatCsvError(Error).Cause.WhichFile = FLATCSV_FILE_LAYOUT) and
      (EFlatCsvError(Error).Cause.SystemError = 2), 'open failed, the layout, 2');
    Check(Pos('cannot open layout file', EFlatCsvError(Error).LibraryMessage) = 1,
      'LibraryMessage: ' + EFlatCsvError(Error).LibraryMessage);
  finally
    Error.Free;
  end;
  Error := nil;
  try
    TFlatCsvConverter.CreateFromText('CODE;0;3', ',', 'schema').Free;
  except
    Error := Caught;
  end;
  try
    Check(Error is EFlatCsvOptionsError, 'schema raises EFlatCsvOptionsError');
    Check(EFlatCsvError(Error).Cause.Code = FLATCSV_BAD_OPTIONS, 'the code of result 2');
    Check(Pos('layout ''text of 8 bytes''', Error.Message) > 0, 'message: ' + Error.Message);
  finally
    Error.Free;
  end;
  Error := nil;
  try
    TFlatCsvConverter.Create(InFolder('data.layout'), ','#0';', '').Free;
  except
    Error := Caught;
  end;
  try
    Check(Error is EFlatCsvArgumentError, 'a NUL raises EFlatCsvArgumentError');
  finally
    Error.Free;
  end;

  Converter := TFlatCsvConverter.Create(InFolder('data.layout'), ',',
    'encoding=cp1252,first-line=41');
  Output := TMemoryStream.Create;
  try
    Data := '001SMITH'#10'002J' + AnsiChar($81) + 'NES'#10'003X'#10;
    Error := nil;
    try
      Converter.Feed(Data[1], Length(Data), Output);
    except
      Error := Caught;
    end;
    try
      Check(Error is EFlatCsvError, 'an undecodable byte raises EFlatCsvError');
      Check(EFlatCsvError(Error).FunctionName = 'flatcsv_stream_feed', 'FunctionName');
      Check((EFlatCsvError(Error).Cause.Code = FLATCSV_UNDECODABLE) and
        (EFlatCsvError(Error).Cause.Line = 42) and (EFlatCsvError(Error).Cause.Column = 2) and
        (EFlatCsvError(Error).Cause.Offset = 4), 'undecodable, line 42, column 2, offset 4');
      Message := EFlatCsvError(Error).LibraryMessage;
    finally
      Error.Free;
    end;
    Check(StreamBytes(Output) = Lines(['001,SMITH']), 'the line before it is written');
    Error := nil;
    try
      Converter.Finish(Output);
    except
      Error := Caught;
    end;
    try
      Check((Error is EFlatCsvError) and (EFlatCsvError(Error).LibraryMessage = Message) and
        (Converter.Message = Message), 'failed for good');
    finally
      Error.Free;
    end;
  finally
    Output.Free;
    Converter.Free;
  end;

  Converter := TFlatCsvConverter.Create(InFolder('data.layout'), ',', '');
  Output := TMemoryStream.Create;
  try
    Data := '001SMITH'#10;
    Converter.Feed(Data[1], Length(Data), Output);
    Converter.Finish(Output);
    Error := nil;
    try
      Converter.Feed(Data[1], Length(Data), Output);
    except
      Error := Caught;
    end;
    try
      Check((Error is EFlatCsvError) and
        (EFlatCsvError(Error).Cause.Code = FLATCSV_STREAM_FINISHED), 'a feed after finish');
    finally
      Error.Free;
    end;
  finally
    Output.Free;
    Converter.Free;
  end;
end;

type
  { A TStream that a full disk stops once it holds Room bytes. }
  TFullStream = class(TMemoryStream)
  public
    Room: Int64;
    function Write(const Buffer; Count: Longint): Longint; override;
  end;

function TFullStream.Write(const Buffer; Count: Longint): Longint;
begin
  if Size + Count > Room then
    raise EWriteError.Create('the disk is full');
  Result := inherited Write(Buffer, Count);
end;

{ An exception of the output TStream is raised by the call once the library has returned; the
  write function answered 1, and the object is failed. }
procedure StreamOutputRaises;
var
  Converter: TFlatCsvConverter;
  Output: TFullStream;
  First, Second: AnsiString;
  Error: Exception;
begin
  FreshFolder;
  Converter := TFlatCsvConverter.Create(InFolder('data.layout'), ',', '');
  Output := TFullStream.Create;
  try
    Output.Room := 12;
    First := '001SMITH'#10;
    Second := '002JONES'#10;
    Converter.Feed(First[1], Length(First), Output);
    Error := nil;
    try
      Converter.Feed(Second[1], Length(Second), Output);
    except
      Error := Caught;
    end;
    try
      Check((Error <> nil) and (Error.ClassType = EWriteError) and
        (Error.Message = 'the disk is full'), 'the TStream''s own exception');
    finally
      Error.Free;
    end;
    Check((Converter.Cause.Code = FLATCSV_WRITE_REFUSED) and (Converter.Cause.SystemError = 1),
      'WRITE_REFUSED, 1');
    Check(StreamBytes(Output) = Lines(['001,SMITH']), 'the line before it');
  finally
    Output.Free;
    Converter.Free;
  end;
end;

begin
  Folder := GetTempDir(False) + 'flatcsv-pascal-' + IntToStr(GetProcessID);
  if not ForceDirectories(Folder) then
  begin
    WriteLn('cannot create ', Folder);
    Halt(2);
  end;
  RunCase('each conversion writes its output', Conversions);
  RunCase('the C functions answer 0 and 1 as they are', NativeResults);
  RunCase('result 1 raises EFlatCsvError naming the arguments', ResultOneRaises);
  RunCase('a NUL character raises EFlatCsvArgumentError and touches nothing', NulCharacters);
  RunCase('UnicodeString names reach the file system in UTF-8', UnicodeNames);
  RunCase('ConvertFile writes what the tool writes for the same options', ConvertFileIsTheTool);
  RunCase('ConvertFile with schema is ConvertCsv, with number too ConvertCsvNumbered',
    ConvertFileIsCsv);
  RunCase('ConvertFile returns the warning and raises with the library''s message',
    ConvertFileAnswers);
  RunCase('TFlatCsvConverter writes what ConvertFile writes, fed in parts of any size',
    StreamIsConvertFile);
  RunCase('TFlatCsvConverter''s failures carry their cause, and it stays failed',
    StreamFailures);
  RunCase('an exception of the output TStream is raised after the library returns',
    StreamOutputRaises);
  FreshFolder;
  DeleteFile(InFolder('data.dat'));
  DeleteFile(InFolder('data.layout'));
  RemoveDir(Folder);
  WriteLn(Passed, ' passed, ', Failed, ' failed, ', Skipped, ' skipped');
  if Failed > 0 then
    Halt(1);
end.
