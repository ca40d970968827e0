// Tests of the C# binding against a built library: a plain program, compiled together with
// FlatCsv.cs, that exits with 1 when a case fails.
//   mcs -out:FlatCsvTests.exe bindings/csharp/FlatCsv.cs bindings/csharp/tests/FlatCsvTests.cs
//   LD_LIBRARY_PATH=build/release mono FlatCsvTests.exe
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text;

namespace FlatCsv.Tests
{
    static class Program
    {
        static readonly string LineEnd = Environment.NewLine;
        static readonly string[] Schema = {
            "[OUT.CSV]", "ColNameHeader=False", "Format=Delimited(;)", "MaxScanRows=10",
            "CharacterSet=ANSI"
        };

        static int passed, failed, skipped;

        sealed class Skip : Exception
        {
            public Skip(string why) : base(why) { }
        }

        static int Main()
        {
            Case("each conversion writes its output", Conversions);
            Case("the C functions answer 0 and 1 as they are", NativeResults);
            Case("result 1 throws FlatCsvException naming the arguments", ResultOneThrows);
            Case("null throws ArgumentNullException and touches nothing", NullArguments);
            Case("a NUL character throws ArgumentException and touches nothing", NulCharacters);
            Case("a non-ASCII name reaches the file system", NonAsciiName);
            Case("an unmappable character throws", UnmappableCharacter);
            Case("Convert writes what the tool writes for the same options", ConvertIsTheTool);
            Case("Convert with Schema is Csv, and with Number too CsvNumbered", ConvertIsCsv);
            Case("Convert returns the warning of a run with one", ConvertWarning);
            Case("Convert's result 1 carries the library's message", ConvertFailure);
            Case("Convert's failure carries the cause as data", ConvertCause);
            Case("Convert's result 2 throws FlatCsvOptionsException, writing nothing",
                 ConvertBadOptions);
            Case("ConvertOptions gives the option words", OptionWords);
            Case("StreamConverter writes what Convert writes, fed in parts of any size",
                 StreamIsConvert);
            Case("StreamConverter's failures carry their cause, and it stays failed",
                 StreamFailures);
            Case("an exception of the output Stream is thrown after the library returns",
                 StreamOutputThrows);
            Console.WriteLine(passed + " passed, " + failed + " failed, " + skipped + " skipped");
            return failed == 0 ? 0 : 1;
        }

        // A fresh folder with a data file of two records and a layout of two columns.
        sealed class Folder : IDisposable
        {
            public readonly string Path, Data, Layout;

            public Folder()
            {
                Path = System.IO.Path.Combine(System.IO.Path.GetTempPath(),
                                              "flatcsv-csharp-" + Guid.NewGuid().ToString("N"));
                Directory.CreateDirectory(Path);
                Data = In("data.dat");
                Layout = In("data.layout");
                File.WriteAllText(Data, "001SMITH\r\n002JONES\r\n");
                File.WriteAllText(Layout, "CODE;0;3\nNAME;3;5\n");
            }

            public string In(string name) { return System.IO.Path.Combine(Path, name); }

            public string[] Entries()
            {
                return Directory.GetFileSystemEntries(Path).Select(System.IO.Path.GetFileName)
                    .OrderBy(name => name, StringComparer.Ordinal).ToArray();
            }

            public void Dispose() { Directory.Delete(Path, true); }
        }

        static void Conversions()
        {
            using (var folder = new Folder())
            {
                Converter.Sep(folder.Data, folder.In("out.txt"), ", ", folder.Layout);
                ExpectFile(folder.In("out.txt"), "001, SMITH", "002, JONES");

                Converter.Csv(folder.Data, "OUT.CSV", folder.Path, folder.Layout);
                ExpectFile(folder.In("OUT.CSV"), "001;SMITH", "002;JONES");
                ExpectFile(folder.In("schema.ini"), Schema.Concat(new[] {
                    "col1=CODE Char Width 3", "col2=NAME Char Width 5" }).ToArray());

                Converter.CsvNumbered(folder.Data, "OUT.CSV", folder.Path, folder.Layout);
                ExpectFile(folder.In("OUT.CSV"), "1;001;SMITH", "2;002;JONES");
                ExpectFile(folder.In("schema.ini"), Schema.Concat(new[] {
                    "col1=CPTENR Char Width 10", "col2=CODE Char Width 3",
                    "col3=NAME Char Width 5" }).ToArray());

                Converter.Sep(folder.Data, folder.In("out.txt"), "", folder.Layout);
                ExpectFile(folder.In("out.txt"), "001SMITH", "002JONES");
            }
        }

        static void NativeResults()
        {
            using (var folder = new Folder())
            {
                string missing = folder.In("missing.dat");
                Expect(Native.flatsep(folder.Data, folder.In("out.txt"), ";", folder.Layout) == 0,
                       "flatsep answers 0");
                Expect(Native.flatsep(missing, folder.In("out.txt"), ";", folder.Layout) == 1,
                       "flatsep answers 1 for a missing data file");
                Expect(Native.flatcsv(folder.Data, "OUT.CSV", folder.Path, null) == 1,
                       "flatcsv answers 1 for a null layout");
                Expect(Native.flatcsvcpt(missing, "OUT.CSV", folder.Path, folder.Layout) == 1,
                       "flatcsvcpt answers 1 for a missing data file");
            }
        }

        static void ResultOneThrows()
        {
            using (var folder = new Folder())
            {
                string missing = folder.In("missing.dat");
                var cases = new List<Tuple<string, Action, string[]>> {
                    Call("flatsep", Converter.Sep, missing, folder.In("out.txt"), ";",
                         folder.Layout),
                    Call("flatsep", Converter.Sep, folder.Data, folder.In("out.txt"), ";",
                         folder.In("no.layout")),
                    Call("flatcsv", Converter.Csv, folder.Data, "OUT.CSV", folder.In("no folder"),
                         folder.Layout),
                    Call("flatcsvcpt", Converter.CsvNumbered, missing, "OUT.CSV", folder.Path,
                         folder.Layout),
                };
                foreach (var call in cases)
                {
                    var error = Throws<FlatCsvException>(call.Item2, call.Item1);
                    Expect(error is IOException, "FlatCsvException is an IOException");
                    Expect(error.Function == call.Item1, "Function is " + call.Item1);
                    Expect(error.Result == 1, "Result is 1");
                    Expect(error.Arguments.SequenceEqual(call.Item3), "Arguments as given");
                    Expect(error.Message.StartsWith(call.Item1 + " returned 1: data '"),
                           "message: " + error.Message);
                    foreach (string argument in call.Item3)
                        Expect(error.Message.Contains("'" + argument + "'"),
                               "message names " + argument + ": " + error.Message);
                }
            }
        }

        static void NullArguments()
        {
            using (var folder = new Folder())
            {
                string[] before = folder.Entries();
                foreach (var call in BadCalls(folder, null))
                {
                    var error = Throws<ArgumentNullException>(call.Item2, call.Item1);
                    Expect(error.ParamName == call.Item3, call.Item1 + ": ParamName " +
                           error.ParamName);
                    Expect(folder.Entries().SequenceEqual(before), call.Item1 + " touched nothing");
                }
            }
        }

        static void NulCharacters()
        {
            using (var folder = new Folder())
            {
                string[] before = folder.Entries();
                foreach (var call in BadCalls(folder, folder.Path + Path.DirectorySeparatorChar + "out\0.txt"))
                {
                    var error = Throws<ArgumentException>(call.Item2, call.Item1);
                    Expect(error.GetType() == typeof(ArgumentException), "ArgumentException");
                    Expect(error.ParamName == call.Item3, call.Item1 + ": ParamName " +
                           error.ParamName);
                    Expect(folder.Entries().SequenceEqual(before), call.Item1 + " touched nothing");
                }
            }
        }

        static void NonAsciiName()
        {
            using (var folder = new Folder())
            {
                const string name = "DONN\u00c9ES-\u00e9.CSV";
                Converter.Csv(folder.Data, name, folder.Path, folder.Layout);
                Expect(folder.Entries().Contains(name), "the folder holds " + name);
                ExpectFile(folder.In(name), "001;SMITH", "002;JONES");
            }
        }

        static void UnmappableCharacter()
        {
            if (Environment.OSVersion.Platform != PlatformID.Win32NT)
            {
                // Mono on Linux hands strings to the library in UTF-8, which holds every
                // character: ThrowOnUnmappableChar has nothing to refuse there.
                throw new Skip("unmappable characters exist only for an ANSI code page (Windows)");
            }
            if (Encoding.Default.CodePage == 65001) throw new Skip("the ANSI code page is UTF-8");
            using (var folder = new Folder())
            {
                // Devanagari and Ethiopic letters are in no ANSI code page.
                string name = "\u0905\u1200.CSV";
                string[] before = folder.Entries();
                Throws<ArgumentException>(() => Converter.Csv(folder.Data, name, folder.Path,
                                                              folder.Layout), "unmappable name");
                Expect(folder.Entries().SequenceEqual(before), "touched nothing");
            }
        }

        // A data file with blanks to trim, a separator, a double quote and a lone CR inside
        // fields, and a short line.
        static void ShapedData(Folder folder)
        {
            File.WriteAllBytes(folder.Data, Encoding.ASCII.GetBytes(
                "001 SMITH \r\n002JO,NE\r\n003\"Q\"\rX\r\n4\r\n"));
            File.WriteAllText(folder.Layout, "CODE;0;3\nNAME;3;7\n");
        }

        static void ConvertIsTheTool()
        {
            string tool = Environment.GetEnvironmentVariable("FLATCSV_TOOL");
            if (string.IsNullOrEmpty(tool)) throw new Skip("FLATCSV_TOOL names no flatcsv tool");
            var cases = new[] {
                new ConvertOptions(),
                new ConvertOptions { Header = true },
                new ConvertOptions { Trim = true },
                new ConvertOptions { Quote = true },
                new ConvertOptions { Crlf = true },
                new ConvertOptions { Number = true },
                new ConvertOptions { Header = true, Trim = true, Quote = true, Crlf = true,
                                     Number = true },
            };
            using (var folder = new Folder())
            {
                ShapedData(folder);
                foreach (string separator in new[] { ",", " | " })
                    foreach (var options in cases)
                    {
                        string words = options.ToWords();
                        Expect(Converter.Convert(folder.Data, folder.In("ours.txt"), separator,
                                                 folder.Layout, options) == "",
                               "a clean run for '" + words + "'");
                        var flags = words == "" ? new string[0]
                                                : words.Split(',').Select(word => "--" + word);
                        RunTool(tool, new[] { "sep", "--quiet" }.Concat(flags).Concat(new[] {
                            folder.Data, folder.In("tools.txt"), separator, folder.Layout }));
                        Expect(File.ReadAllBytes(folder.In("ours.txt"))
                                   .SequenceEqual(File.ReadAllBytes(folder.In("tools.txt"))),
                               "the tool's output for '" + words + "' and '" + separator + "'");
                    }
                Expect(!File.Exists(folder.In("schema.ini")), "no schema.ini");
            }
        }

        static void RunTool(string tool, IEnumerable<string> arguments)
        {
            // Every argument here is free of double quotes and backslashes; each is quoted whole.
            var start = new ProcessStartInfo(tool, string.Join(" ", arguments.Select(
                argument => "\"" + argument + "\"").ToArray())) { UseShellExecute = false };
            using (var process = Process.Start(start))
            {
                process.WaitForExit();
                Expect(process.ExitCode == 0, "the tool ran: " + start.Arguments);
            }
        }

        static void ConvertIsCsv()
        {
            var cases = new[] {
                Tuple.Create("no options: Sep", new ConvertOptions(),
                             (Action<Folder>)(folder => Converter.Sep(
                                 folder.Data, folder.In("OUT.CSV"), ";", folder.Layout))),
                Tuple.Create("Schema: Csv", new ConvertOptions { Schema = true },
                             (Action<Folder>)(folder => Converter.Csv(
                                 folder.Data, "OUT.CSV", folder.Path, folder.Layout))),
                Tuple.Create("Schema and Number: CsvNumbered",
                             new ConvertOptions { Schema = true, Number = true },
                             (Action<Folder>)(folder => Converter.CsvNumbered(
                                 folder.Data, "OUT.CSV", folder.Path, folder.Layout))),
            };
            using (var folder = new Folder())
            {
                ShapedData(folder);
                string output = folder.In("OUT.CSV"), schema = folder.In("schema.ini");
                foreach (var c in cases)
                {
                    c.Item3(folder);
                    byte[] expected = File.ReadAllBytes(output);
                    byte[] expectedSchema = File.Exists(schema) ? File.ReadAllBytes(schema) : null;
                    File.Delete(output);
                    File.Delete(schema);
                    Expect(Converter.Convert(folder.Data, output, ";", folder.Layout, c.Item2) == "",
                           c.Item1 + ": a clean run");
                    Expect(File.ReadAllBytes(output).SequenceEqual(expected), c.Item1 + ": output");
                    Expect(expectedSchema == null ? !File.Exists(schema)
                                                  : File.ReadAllBytes(schema).SequenceEqual(expectedSchema),
                           c.Item1 + ": schema.ini");
                }
            }
        }

        static void ConvertWarning()
        {
            using (var folder = new Folder())
            {
                Directory.CreateDirectory(folder.In("schema.ini"));
                string warning = Converter.Convert(folder.Data, folder.In("OUT.CSV"), ";",
                                                   folder.Layout, new ConvertOptions { Schema = true });
                Expect(warning.StartsWith("warning: could not write schema file"), warning);
                ExpectFile(folder.In("OUT.CSV"), "001;SMITH", "002;JONES");
                Expect(Directory.Exists(folder.In("schema.ini")), "schema.ini stays a folder");
            }
        }

        static void ConvertFailure()
        {
            using (var folder = new Folder())
            {
                string missing = folder.In("missing.dat");
                var cases = new[] {
                    Tuple.Create(new[] { missing, folder.In("out.txt"), ";", folder.Layout },
                                 "cannot open data file '" + missing + "'"),
                    Tuple.Create(new[] { folder.Data, folder.In("out.txt"), ";", folder.In("no") },
                                 "cannot open layout file '" + folder.In("no") + "'"),
                    Tuple.Create(new[] { folder.Data, folder.Data, ";", folder.Layout },
                                 "output file '" + folder.Data + "' is the data file"),
                };
                foreach (var c in cases)
                {
                    string[] a = c.Item1;
                    var error = Throws<FlatCsvException>(
                        () => Converter.Convert(a[0], a[1], a[2], a[3],
                                                new ConvertOptions { Trim = true }), c.Item2);
                    Expect(error.Function == "flatcsv_convert" && error.Result == 1,
                           "flatcsv_convert returned 1");
                    Expect(error.LibraryMessage.StartsWith(c.Item2), error.LibraryMessage);
                    Expect(error.Message.StartsWith("flatcsv_convert returned 1: " +
                                                    error.LibraryMessage), error.Message);
                    Expect(error.Arguments.SequenceEqual(a.Concat(new[] { "trim" })),
                           "Arguments: " + string.Join(" ", error.Arguments));
                }
                Expect(File.ReadAllText(folder.Data) == "001SMITH\r\n002JONES\r\n",
                       "the data file is untouched");
            }
        }

        static void ConvertCause()
        {
            // The struct as flatcsv.h lays it out: eight ints, then the counts from offset 32.
            Expect(Marshal.SizeOf(typeof(FlatCsvCause)) == 56, "FlatCsvCause is 56 bytes");
            Expect(Marshal.OffsetOf(typeof(FlatCsvCause), "Line").ToInt32() == 32 &&
                   Marshal.OffsetOf(typeof(FlatCsvCause), "Replaced").ToInt32() == 48,
                   "the counts at offsets 32 to 48");
            using (var folder = new Folder())
            {
                string missing = folder.In("missing.dat");
                var error = Throws<FlatCsvException>(
                    () => Converter.Convert(missing, folder.In("out.txt"), ";", folder.Layout),
                    "a missing data file");
                Expect(error.Cause.HasValue, "the failure has its cause");
                FlatCsvCause cause = error.Cause.Value;
                // ENOENT on Linux and ERROR_FILE_NOT_FOUND on Windows are both 2.
                Expect(cause.Code == FlatCsvCode.OpenFailed && cause.File == FlatCsvFile.Data &&
                       cause.SystemError == 2 && cause.Warning == FlatCsvCode.Ok &&
                       cause.Replaced == 0,
                       "open failed, data, 2: " + cause.Code + " " + cause.File + " " +
                       cause.SystemError);

                error = Throws<FlatCsvException>(
                    () => Converter.Convert(folder.Data, folder.Data, ";", folder.Layout),
                    "the output is the data file");
                cause = error.Cause.Value;
                Expect(cause.Code == FlatCsvCode.SameFile && cause.File == FlatCsvFile.Output &&
                       cause.OtherFile == FlatCsvFile.Data && cause.SystemError == 0,
                       "same file: output, data");

                var refused = Throws<FlatCsvOptionsException>(
                    () => Converter.Convert(folder.Data, folder.In("out.txt"), "",
                                            folder.Layout, new ConvertOptions { Quote = true }),
                    "quote with an empty separator");
                Expect(refused.Cause.HasValue && refused.Cause.Value.Code == FlatCsvCode.BadOptions,
                       "result 2 is BadOptions");

                // A warning, through the C function: schema.ini is a folder.
                string blocked = folder.In("blocked");
                Directory.CreateDirectory(Path.Combine(blocked, "schema.ini"));
                FlatCsvCause warned;
                Expect(Native.flatcsv_convert_cause(folder.Data, Path.Combine(blocked, "B.CSV"),
                                                    ";", folder.Layout, "schema", null, 0,
                                                    out warned) == 0,
                       "the conversion runs without schema.ini");
                Expect(warned.Code == FlatCsvCode.Ok && warned.Warning == FlatCsvCode.OpenFailed &&
                       warned.WarningFile == FlatCsvFile.Schema && warned.WarningSystemError != 0,
                       "the warning about schema.ini");
            }
        }

        static void ConvertBadOptions()
        {
            var cases = new[] {
                Tuple.Create("", new ConvertOptions { Quote = true }, "quote cannot use"),
                Tuple.Create(", ", new ConvertOptions { Schema = true }, "schema cannot use"),
            };
            using (var folder = new Folder())
            {
                File.WriteAllText(folder.In("out.txt"), "kept");
                string[] before = folder.Entries();
                foreach (var c in cases)
                {
                    var error = Throws<FlatCsvOptionsException>(
                        () => Converter.Convert(folder.Data, folder.In("out.txt"), c.Item1,
                                                folder.Layout, c.Item2), c.Item3);
                    Expect(error is ArgumentException && error.ParamName == "options",
                           "an ArgumentException for options");
                    Expect(error.Result == 2, "Result 2");
                    Expect(error.LibraryMessage.StartsWith(c.Item3), error.LibraryMessage);
                    Expect(error.Message.Contains(error.LibraryMessage), error.Message);
                    Expect(folder.Entries().SequenceEqual(before), "nothing created");
                    Expect(File.ReadAllText(folder.In("out.txt")) == "kept", "nothing emptied");
                }
            }
        }

        static void OptionWords()
        {
            var cases = new[] {
                Tuple.Create(new ConvertOptions(), ""),
                Tuple.Create(new ConvertOptions { Header = true, Trim = true, Quote = true,
                                                  Crlf = true, Number = true, Schema = true },
                             "header,trim,quote,crlf,number,schema"),
                Tuple.Create(new ConvertOptions { Encoding = "cp850", Chars = true,
                                                  RecordLength = 120,
                                                  Invalid = InvalidHandling.Replace },
                             "encoding=cp850,chars,record-length=120,invalid=replace"),
                Tuple.Create(new ConvertOptions { Schema = true, RecordLength = -1 },
                             "schema,record-length=-1"),
                Tuple.Create(new ConvertOptions { Number = true, FirstLine = 5000000000,
                                                  Threads = 0 },
                             "number,first-line=5000000000,threads=0"),
                Tuple.Create(new ConvertOptions { Encoding = "cp037", Copybook = true,
                                                  Record = "DETAIL-REC", Bdw = true },
                             "encoding=cp037,copybook,record=DETAIL-REC,bdw"),
                Tuple.Create(new ConvertOptions { Copybook = true, Rdw = true },
                             "copybook,rdw"),
            };
            foreach (var c in cases)
                Expect(c.Item1.ToWords() == c.Item2, c.Item2 + ", not " + c.Item1.ToWords());
            using (var folder = new Folder())
            {
                string[] before = folder.Entries();
                foreach (string encoding in new[] { "cp850,schema", "cp\u00008" })
                {
                    Throws<ArgumentException>(
                        () => Converter.Convert(folder.Data, folder.In("out.txt"), ";",
                                                folder.Layout,
                                                new ConvertOptions { Encoding = encoding }),
                        "the encoding " + encoding);
                    Expect(folder.Entries().SequenceEqual(before), "nothing touched");
                }
                Throws<ArgumentException>(
                    () => Converter.Convert(folder.Data, folder.In("out.txt"), ";", folder.Layout,
                                            new ConvertOptions { Copybook = true,
                                                                 Record = "A,rdw" }),
                    "the record A,rdw");
                Expect(folder.Entries().SequenceEqual(before), "nothing touched");
            }
        }

        // The bytes of a string whose characters are all below U+0100.
        static byte[] Bytes(string text)
        {
            return text.Select(character => checked((byte)character)).ToArray();
        }

        static void StreamIsConvert()
        {
            // The structs as flatcsv.h lays them out.
            Expect(Marshal.SizeOf(typeof(FlatCsvPiece)) == 32 &&
                   Marshal.OffsetOf(typeof(FlatCsvPiece), "CtrlZ").ToInt32() == 24,
                   "FlatCsvPiece is 32 bytes, CtrlZ at 24");
            var cases = new[] {
                new ConvertOptions(),
                new ConvertOptions { Header = true, Trim = true, Quote = true },
                new ConvertOptions { Number = true, FirstLine = 41, Crlf = true },
                new ConvertOptions { Encoding = "utf-8", Invalid = InvalidHandling.Replace,
                                     Header = true },
                new ConvertOptions { Encoding = "cp1252", Threads = 2, Number = true },
                new ConvertOptions { Threads = 0, Header = true },
                new ConvertOptions { RecordLength = 7 },
            };
            // Blanks, quotes and separators, CR LF and LF, bytes above ASCII (one that UTF-8
            // cannot read), a line longer than the rest, a last line without its line end.
            var text = new StringBuilder();
            for (int i = 0; i < 200; i++)
                text.Append(i.ToString("D3") + " SM\"I,TH \u00e9" + (i % 3 == 0 ? "\r\n" : "\n"));
            text.Append(new string('L', 3000) + "\n003\u00ffX\r\n4");
            byte[] data = Bytes(text.ToString());
            var rng = new Random(20270102);
            using (var folder = new Folder())
            {
                File.WriteAllBytes(folder.Data, data);
                File.WriteAllText(folder.Layout, "CODE;0;3\nNAME;3;7\nREST;10;-1\n");
                byte[] layoutText = File.ReadAllBytes(folder.Layout);
                foreach (var options in cases)
                {
                    string words = options.ToWords();
                    string warning = Converter.Convert(folder.Data, folder.In("out.csv"), ",",
                                                       folder.Layout, options);
                    byte[] expected = File.ReadAllBytes(folder.In("out.csv"));
                    foreach (int most in new[] { 1, 7, 5000 })
                        foreach (bool byText in new[] { false, true })
                            using (var converter = byText
                                       ? StreamConverter.FromLayoutText(layoutText, ",", options)
                                       : new StreamConverter(folder.Layout, ",", options))
                            using (var output = new MemoryStream())
                            {
                                int feeds = 0;
                                for (int at = 0; at < data.Length;)
                                {
                                    int size = Math.Min(data.Length - at, rng.Next(1, most + 1));
                                    converter.Feed(data, at, size, output);
                                    at += size;
                                    // The write function's delegate lives as long as the object.
                                    if (++feeds % 500 == 0) GC.Collect();
                                }
                                converter.Finish(output);
                                converter.Finish(output);
                                Expect(output.ToArray().SequenceEqual(expected),
                                       "the output of '" + words + "' fed in parts of up to " +
                                       most + (byText ? " (from the layout's text)" : ""));
                                // The same warning, which names the data in its own words.
                                Expect((converter.Warning == "") == (warning == ""),
                                       "the warning of '" + words + "': " + converter.Warning);
                            }
                }
                // A Stream in, a Stream out.
                Converter.Convert(folder.Data, folder.In("out.csv"), "|", folder.Layout, cases[1]);
                using (var converter = new StreamConverter(folder.Layout, "|", cases[1]))
                {
                    using (var input = File.OpenRead(folder.Data))
                    using (var output = File.Create(folder.In("stream.csv")))
                        Expect(converter.Convert(input, output, 10) == "", "a clean run");
                    Expect(File.ReadAllBytes(folder.In("stream.csv"))
                               .SequenceEqual(File.ReadAllBytes(folder.In("out.csv"))),
                           "Convert(Stream, Stream) writes what Convert writes");
                    Expect(converter.Cause.Code == FlatCsvCode.Ok, "the cause of a clean run");
                }
            }
        }

        static void StreamFailures()
        {
            using (var folder = new Folder())
            {
                var error = Throws<FlatCsvException>(
                    () => new StreamConverter(folder.In("no.layout"), ","), "a missing layout");
                Expect(error.Function == "flatcsv_stream_new" && error.Result == 1,
                       "flatcsv_stream_new returned 1");
                // ENOENT on Linux and ERROR_FILE_NOT_FOUND on Windows are both 2.
                Expect(error.Cause.Value.Code == FlatCsvCode.OpenFailed &&
                       error.Cause.Value.File == FlatCsvFile.Layout &&
                       error.Cause.Value.SystemError == 2, "open failed, the layout, 2");
                Expect(error.LibraryMessage.StartsWith("cannot open layout file"),
                       error.LibraryMessage);
                var refused = Throws<FlatCsvOptionsException>(
                    () => new StreamConverter(folder.Layout, ",",
                                              new ConvertOptions { Schema = true }), "schema");
                Expect(refused.Cause.Value.Code == FlatCsvCode.BadOptions &&
                       refused.LibraryMessage.Contains("schema"), refused.LibraryMessage);
                var tooMany = Throws<FlatCsvException>(
                    () => StreamConverter.FromLayoutText(Bytes(string.Concat(
                        Enumerable.Range(0, 300).Select(i => "C" + i + ";" + i + ";1\n"))), ","),
                    "300 column lines");
                Expect(tooMany.Cause.Value.Code == FlatCsvCode.TooManyColumns &&
                       tooMany.Message.Contains("layout text '"), tooMany.Message);
                Expect(Throws<ArgumentNullException>(() => new StreamConverter(null, ","),
                                                     "a null layout").ParamName == "layout",
                       "ParamName layout");
                Expect(Throws<ArgumentNullException>(
                           () => StreamConverter.FromLayoutText(null, ","),
                           "a null layout text").ParamName == "layoutText",
                       "ParamName layoutText");

                // A line that cannot be converted: the lines before it are written, and every
                // call after it throws the same.
                using (var converter = new StreamConverter(
                           folder.Layout, ",",
                           new ConvertOptions { Encoding = "cp1252", FirstLine = 41 }))
                using (var output = new MemoryStream())
                {
                    byte[] data = Bytes("001SMITH\n002J\u0081NES\n003X\n");
                    var failed = Throws<FlatCsvException>(
                        () => converter.Feed(data, 0, data.Length, output), "an undecodable byte");
                    FlatCsvCause cause = failed.Cause.Value;
                    Expect(failed.Function == "flatcsv_stream_feed" &&
                           cause.Code == FlatCsvCode.Undecodable && cause.Line == 42 &&
                           cause.Column == 2 && cause.Offset == 4,
                           "undecodable, line 42, column 2, offset 4: " + cause.Code + " " +
                           cause.Line);
                    Expect(Encoding.ASCII.GetString(output.ToArray()) == "001,SMITH" + LineEnd,
                           "the line before it is written");
                    var again = Throws<FlatCsvException>(() => converter.Finish(output),
                                                         "a finish after the failure");
                    Expect(again.LibraryMessage == failed.LibraryMessage &&
                           converter.Message == failed.LibraryMessage &&
                           converter.Cause.Code == FlatCsvCode.Undecodable &&
                           converter.Warning == "", "failed for good");
                }

                using (var converter = new StreamConverter(folder.Layout, ","))
                using (var output = new MemoryStream())
                {
                    byte[] data = Bytes("001SMITH\n");
                    converter.Feed(data, 0, data.Length, output);
                    converter.Finish(output);
                    var finished = Throws<FlatCsvException>(
                        () => converter.Feed(data, 0, data.Length, output), "a feed after finish");
                    Expect(finished.Cause.Value.Code == FlatCsvCode.StreamFinished,
                           "StreamFinished");
                    Throws<ArgumentOutOfRangeException>(
                        () => converter.Feed(data, 5, data.Length, output), "a count too large");
                    Throws<ArgumentOutOfRangeException>(
                        () => converter.Feed(data, -1, 1, output), "a negative offset");
                    Throws<ArgumentNullException>(() => converter.Feed(data, 0, 1, null),
                                                  "a null output");
                    converter.Dispose();
                    converter.Dispose();
                    Throws<ObjectDisposedException>(
                        () => converter.Feed(data, 0, data.Length, output), "a disposed object");
                    Throws<ObjectDisposedException>(() => { var _ = converter.Cause; },
                                                    "the cause of a disposed object");
                }
            }
        }

        // A Stream that a full disk stops once it holds `room` bytes.
        sealed class FullStream : MemoryStream
        {
            readonly int room;
            public FullStream(int room) { this.room = room; }

            public override void Write(byte[] buffer, int offset, int count)
            {
                if (Length + count > room) throw new IOException("the disk is full");
                base.Write(buffer, offset, count);
            }
        }

        static void StreamOutputThrows()
        {
            using (var folder = new Folder())
            using (var converter = new StreamConverter(folder.Layout, ","))
            using (var output = new FullStream(12))
            {
                byte[] first = Bytes("001SMITH\n"), second = Bytes("002JONES\n");
                converter.Feed(first, 0, first.Length, output);
                var thrown = Throws<IOException>(
                    () => converter.Feed(second, 0, second.Length, output), "a full disk");
                Expect(thrown.GetType() == typeof(IOException) &&
                       thrown.Message == "the disk is full", "the Stream's own exception: " +
                       thrown.GetType() + ": " + thrown.Message);
                Expect(thrown.StackTrace.Contains("FullStream"), "with its stack trace");
                // The write function answered 1: the library stopped there, for good.
                Expect(converter.Cause.Code == FlatCsvCode.WriteRefused &&
                       converter.Cause.SystemError == 1, "WriteRefused, 1");
                Throws<FlatCsvException>(() => converter.Finish(output), "a finish after it");
                Expect(Encoding.ASCII.GetString(output.ToArray()) == "001,SMITH" + LineEnd,
                       "the line before it");
            }
        }

        // Each wrapper with bad in each argument's place in turn, the other arguments sound:
        // (case, call, the parameter's name).
        static IEnumerable<Tuple<string, Action, string>> BadCalls(Folder folder, string bad)
        {
            var wrappers = new[] {
                Tuple.Create("Sep", (Action<string, string, string, string>)Converter.Sep,
                             new[] { folder.Data, folder.In("out.txt"), ";", folder.Layout },
                             new[] { "data", "output", "separator", "layout" }),
                Tuple.Create("Csv", (Action<string, string, string, string>)Converter.Csv,
                             new[] { folder.Data, "OUT.CSV", folder.Path, folder.Layout },
                             new[] { "data", "fileName", "folder", "layout" }),
                Tuple.Create("CsvNumbered",
                             (Action<string, string, string, string>)Converter.CsvNumbered,
                             new[] { folder.Data, "OUT.CSV", folder.Path, folder.Layout },
                             new[] { "data", "fileName", "folder", "layout" }),
                Tuple.Create("Convert",
                             (Action<string, string, string, string>)((a, b, c, d) =>
                                 Converter.Convert(a, b, c, d, new ConvertOptions { Header = true })),
                             new[] { folder.Data, folder.In("out.txt"), ";", folder.Layout },
                             new[] { "data", "output", "separator", "layout" }),
            };
            foreach (var wrapper in wrappers)
                for (int place = 0; place < 4; place++)
                {
                    string[] arguments = (string[])wrapper.Item3.Clone();
                    arguments[place] = bad;
                    var function = wrapper.Item2;
                    yield return Tuple.Create<string, Action, string>(
                        wrapper.Item1 + " argument " + (place + 1),
                        () => function(arguments[0], arguments[1], arguments[2], arguments[3]),
                        wrapper.Item4[place]);
                }
        }

        static Tuple<string, Action, string[]> Call(string function,
                                                    Action<string, string, string, string> wrapper,
                                                    params string[] arguments)
        {
            return Tuple.Create<string, Action, string[]>(
                function, () => wrapper(arguments[0], arguments[1], arguments[2], arguments[3]),
                arguments);
        }

        static void Case(string name, Action body)
        {
            try
            {
                body();
                passed++;
                Console.WriteLine("ok    " + name);
            }
            catch (Skip why)
            {
                skipped++;
                Console.WriteLine("skip  " + name + ": " + why.Message);
            }
            catch (Exception error)
            {
                failed++;
                Console.WriteLine("FAIL  " + name + ": " + error);
            }
        }

        static void Expect(bool condition, string what)
        {
            if (!condition) throw new Exception("expected: " + what);
        }

        static T Throws<T>(Action action, string what) where T : Exception
        {
            try
            {
                action();
            }
            catch (T error)
            {
                return error;
            }
            throw new Exception(what + ": no " + typeof(T).Name + " was thrown");
        }

        // The file holds exactly these lines, each with the platform's line end.
        static void ExpectFile(string path, params string[] lines)
        {
            string expected = string.Concat(lines.Select(line => line + LineEnd));
            string actual = Encoding.UTF8.GetString(File.ReadAllBytes(path));
            Expect(actual == expected, path + " holds " + expected + ", not " + actual);
        }
    }
}
