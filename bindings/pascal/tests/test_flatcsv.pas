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
    end;
  except
    on Error: Exception do
      Result := Exception(AcquireExceptionObject);
  end;
end;

const
  FunctionNames: array[0..2] of string = ('flatsep', 'flatcsv', 'flatcsvcpt');

type
  TGiven = array[0..3] of AnsiString;

{ Sound arguments for wrapper Which (0 ConvertSep, 1 ConvertCsv, 2 ConvertCsvNumbered). }
function Sound(Which: Integer): TGiven;
begin
  Result[0] := InFolder('data.dat');
  if Which = 0 then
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
  for Which := 0 to 2 do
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

{ The UnicodeString wrappers: a name that the code page holds reaches the file system, one that it
  cannot hold raises before anything is touched. }
procedure UnicodeNames;
const
  Name: UnicodeString = 'DONN'#$00C9'ES-'#$00E9'.CSV';
var
  Before: AnsiString;
  Saved: TSystemCodePage;
begin
  if DefaultSystemCodePage <> CP_UTF8 then
    raise ESkip.Create('the code page is not UTF-8 (set LANG to a UTF-8 locale)');
  FreshFolder;
  ConvertCsv(UnicodeString(InFolder('data.dat')), Name, UnicodeString(Folder),
    UnicodeString(InFolder('data.layout')));
  Check(FileExists(InFolder(UTF8Encode(Name))), 'the folder holds the UTF-8 name');
  Before := Entries;
  Saved := DefaultSystemCodePage;
  { ISO 8859-1 holds the accented letters and no Greek. }
  DefaultSystemCodePage := 28591;
  try
    try
      ConvertCsv(UnicodeString(InFolder('data.dat')), 'OMEGA-'#$03A9'.CSV',
        UnicodeString(Folder), UnicodeString(InFolder('data.layout')));
      Check(False, 'an unmappable name raises');
    except
      on Error: EFlatCsvArgumentError do
        Check(Pos('file name holds a character', Error.Message) > 0, Error.Message);
    end;
  finally
    DefaultSystemCodePage := Saved;
  end;
  Check(Entries = Before, 'nothing touched: ' + Before + ' / ' + Entries);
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
  RunCase('UnicodeString names are converted strictly', UnicodeNames);
  FreshFolder;
  DeleteFile(InFolder('data.dat'));
  DeleteFile(InFolder('data.layout'));
  RemoveDir(Folder);
  WriteLn(Passed, ' passed, ', Failed, ' failed, ', Skipped, ' skipped');
  if Failed > 0 then
    Halt(1);
end.
