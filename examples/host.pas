{ A host program in Pascal (Delphi or Free Pascal), as a business application calls the library:
  it converts a data file into a semicolon file with schema.ini beside it and reports the result.

  Build: fpc -Fubindings/pascal -Flbuild/release examples/host.pas (or add flatcsv.pas to a Delphi
  project)
  Usage: host DATA FILE_NAME FOLDER LAYOUT [--number] }
program host;

{$IFDEF FPC}
  {$MODE DELPHI}
  {$H+}
{$ENDIF}
{$IFDEF MSWINDOWS}
  {$APPTYPE CONSOLE}
{$ENDIF}

uses
  SysUtils, flatcsv;

var
  Numbered: Boolean;
begin
  if (ParamCount < 4) or (ParamCount > 5) or ((ParamCount = 5) and (ParamStr(5) <> '--number'))
  then
  begin
    WriteLn(ErrOutput, 'usage: host DATA FILE_NAME FOLDER LAYOUT [--number]');
    Halt(2);
  end;
  Numbered := ParamCount = 5;
  try
    if Numbered then
      ConvertCsvNumbered(ParamStr(1), ParamStr(2), ParamStr(3), ParamStr(4))
    else
      ConvertCsv(ParamStr(1), ParamStr(2), ParamStr(3), ParamStr(4));
  except
    on Error: Exception do
    begin
      WriteLn(ErrOutput, 'conversion failed: ', Error.Message);
      Halt(1);
    end;
  end;
  if Numbered then
    Write('flatcsvcpt')
  else
    Write('flatcsv');
  WriteLn(' converted ', ParamStr(1), ' into ', ParamStr(2));
end.
