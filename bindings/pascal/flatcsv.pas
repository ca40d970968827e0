{ flatcsv.pas -- the flatcsv library's three functions for Delphi and Free Pascal.

  The C functions are declared as flatcsv.h declares them: the same names and argument order,
  four NUL-terminated 8-bit strings (PAnsiChar) in, the Integer result (0 when the conversion ran,
  1 when it did not) out, the C calling convention. The wrappers ConvertSep, ConvertCsv and
  ConvertCsvNumbered raise EFlatCsvError, naming the arguments, when the result is 1, so that a
  failed conversion cannot pass unnoticed.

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

{ The C functions. A program that uses this unit calls the second one as flatcsv.flatcsv: the
  unit's name hides the function's. }
function flatsep(input_path, output_path, separator, layout_path: PAnsiChar): Integer; cdecl;
  external FlatCsvLibrary name 'flatsep';
function flatcsv(input_path, file_name, directory, layout_path: PAnsiChar): Integer; cdecl;
  external FlatCsvLibrary name 'flatcsv';
function flatcsvcpt(input_path, file_name, directory, layout_path: PAnsiChar): Integer; cdecl;
  external FlatCsvLibrary name 'flatcsvcpt';

type
  { A conversion that did not run: the library answered 1 (flatcsv.h, RESULT 1, says when). }
  EFlatCsvError = class(Exception)
  private
    FFunctionName: string;
    FResultCode: Integer;
  public
    constructor CreateResult(const FunctionName: string; ResultCode: Integer;
      const Described: string);
    { flatsep, flatcsv or flatcsvcpt }
    property FunctionName: string read FFunctionName;
    { the library's answer }
    property ResultCode: Integer read FResultCode;
  end;

  { An argument that the library cannot be given as it is; raised before the library is called,
    so that no file is touched. }
  EFlatCsvArgumentError = class(Exception);

{ The conversions of flatcsv.h, each returning when it ran and raising EFlatCsvError when it did
  not. An argument holding a NUL character raises EFlatCsvArgumentError: the library would read
  it only up to there. }
procedure ConvertSep(const Data, Output, Separator, Layout: AnsiString); overload;
procedure ConvertCsv(const Data, FileName, Folder, Layout: AnsiString); overload;
procedure ConvertCsvNumbered(const Data, FileName, Folder, Layout: AnsiString); overload;

{$IFDEF FLATCSV_UNICODESTRING}
{ The same for UnicodeString, the string of Delphi 2009 and later: each argument is converted to
  the ANSI code page, and one with a character that the code page cannot hold raises
  EFlatCsvArgumentError instead of reaching the library with '?' or a look-alike in its place.
  (Free Pascal on Linux needs the cwstring unit for the conversion.) }
procedure ConvertSep(const Data, Output, Separator, Layout: UnicodeString); overload;
procedure ConvertCsv(const Data, FileName, Folder, Layout: UnicodeString); overload;
procedure ConvertCsvNumbered(const Data, FileName, Folder, Layout: UnicodeString); overload;
{$ENDIF}

implementation

type
  TFlatFunction = function(a, b, c, d: PAnsiChar): Integer; cdecl;
  TArgumentNames = array[0..3] of string;
  TArguments = array[0..3] of AnsiString;

const
  SepNames: TArgumentNames = ('data', 'output', 'separator', 'layout');
  CsvNames: TArgumentNames = ('data', 'file name', 'folder', 'layout');

constructor EFlatCsvError.CreateResult(const FunctionName: string; ResultCode: Integer;
  const Described: string);
begin
  inherited CreateFmt('%s returned %d: %s', [FunctionName, ResultCode, Described]);
  FFunctionName := FunctionName;
  FResultCode := ResultCode;
end;

procedure Call(Convert: TFlatFunction; const FunctionName: string;
  const Names: TArgumentNames; const Arguments: TArguments);
var
  I, Answer: Integer;
  Described: string;
begin
  for I := 0 to 3 do
    if Pos(#0, Arguments[I]) > 0 then
      raise EFlatCsvArgumentError.CreateFmt('%s: the %s holds a NUL character',
        [FunctionName, Names[I]]);
  Answer := Convert(PAnsiChar(Arguments[0]), PAnsiChar(Arguments[1]), PAnsiChar(Arguments[2]),
    PAnsiChar(Arguments[3]));
  if Answer <> 0 then
  begin
    Described := '';
    for I := 0 to 3 do
    begin
      if I > 0 then
        Described := Described + ', ';
      Described := Described + Names[I] + ' ''' + string(Arguments[I]) + '''';
    end;
    raise EFlatCsvError.CreateResult(FunctionName, Answer, Described);
  end;
end;

function Arguments(const A, B, C, D: AnsiString): TArguments;
begin
  Result[0] := A;
  Result[1] := B;
  Result[2] := C;
  Result[3] := D;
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

{$IFDEF FLATCSV_UNICODESTRING}
{ The four arguments in the ANSI code page, each checked to convert back unchanged. }
function AnsiArguments(const FunctionName: string; const Names: TArgumentNames;
  const A, B, C, D: UnicodeString): TArguments;
var
  Given: array[0..3] of UnicodeString;
  I: Integer;
begin
  Given[0] := A;
  Given[1] := B;
  Given[2] := C;
  Given[3] := D;
  for I := 0 to 3 do
  begin
    Result[I] := AnsiString(Given[I]);
    if UnicodeString(Result[I]) <> Given[I] then
      raise EFlatCsvArgumentError.CreateFmt(
        '%s: the %s holds a character that the ANSI code page cannot hold',
        [FunctionName, Names[I]]);
  end;
end;

procedure ConvertSep(const Data, Output, Separator, Layout: UnicodeString);
begin
  Call(flatsep, 'flatsep', SepNames,
    AnsiArguments('flatsep', SepNames, Data, Output, Separator, Layout));
end;

procedure ConvertCsv(const Data, FileName, Folder, Layout: UnicodeString);
begin
  Call(flatcsv, 'flatcsv', CsvNames,
    AnsiArguments('flatcsv', CsvNames, Data, FileName, Folder, Layout));
end;

procedure ConvertCsvNumbered(const Data, FileName, Folder, Layout: UnicodeString);
begin
  Call(flatcsvcpt, 'flatcsvcpt', CsvNames,
    AnsiArguments('flatcsvcpt', CsvNames, Data, FileName, Folder, Layout));
end;
{$ENDIF}

end.
