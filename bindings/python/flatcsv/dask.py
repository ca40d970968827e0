"""flatcsv on a Dask cluster: fixed-width files converted, or read into a Dask DataFrame, in
record-aligned pieces by the tasks of a cluster.

    import distributed
    import flatcsv.dask

    client = distributed.Client("tcp://scheduler:8786")
    done = flatcsv.dask.convert("s3://lake/extracts/*.dat", "s3://lake/csv/clients",
                                "clients.layout", ",", header=True, trim=True, quote=True,
                                encoding="cp037", client=client)
    done.paths          # the part files, in order: .../part-00000.csv, ...
    done.lines          # the lines converted

    frame = flatcsv.dask.read_fwf("s3://lake/extracts/*.dat", "clients.layout", encoding="cp850")

The files that a urlpath names (a path, a glob or a list of them) are read through fsspec, the
file systems of Dask, so that s3://, gs://, hdfs://, ... work where their libraries are
installed. Each file is cut into pieces of about blocksize bytes by the library's piece rule
(flatcsv.h, PIECES): each task finds its piece's start and end with Converter.piece_start over
the bytes that it reads, counts its lines with Converter.count and converts it with a Converter
made from the layout's text (which travels to the workers as bytes), so that the pieces' outputs
put together are the tool's output of the whole file, byte for byte. The tasks run on the
distributed client given (or the default one), else on Dask's own scheduler.

Importing this module needs Dask and fsspec (and read_fwf pandas); importing flatcsv alone needs
neither. Every worker needs the flatcsv package (its wheel installed, or this folder on its path
with the library that it finds).
"""

import collections
import contextlib
import csv
import errno
import io
import mmap
import os
import sys
import uuid
import warnings

try:
    import dask
    import dask.utils
    import fsspec
    import fsspec.core
    import fsspec.implementations.local
except ImportError as error:
    raise ImportError("flatcsv.dask needs Dask and fsspec (pip install dask fsspec; on Debian the "
                      "packages python3-dask and python3-fsspec): %s" % error) from error

from . import (_SEP_NAMES, Cause, Code, ConversionError, ConversionWarning, Converter, File,
               _convert_call, _failure, _option_words, _piece_finder, library)

__all__ = ["Converted", "Part", "convert", "read_fwf"]

# The warning of each piece's conversion object (bytes written as U+FFFD) is not shown where the
# piece is converted, on a worker: convert() gives one warning for the whole run on the client.
warnings.filterwarnings("ignore", category=ConversionWarning,
                        module=__name__.replace(".", r"\.") + "$")

# The bytes read at a time while a piece's start is looked for past a byte offset.
_SCAN_SIZE = 1 << 16
# The bytes fed to a conversion object at a time, so that its output comes in parts of this order.
_FEED_SIZE = 4 << 20
# The bytes copied at a time when the parts are put together into one file.
_COPY_SIZE = 16 << 20

# A part of convert()'s output: the file that it is in (the part file, or the single file), the
# data file that it comes from and its bytes there (end excluded), its lines and the number in
# the data file of its first line.
Part = collections.namedtuple("Part", ["path", "data", "start", "end", "lines", "first_line"])


class Converted(collections.namedtuple("Converted", ["paths", "lines", "parts", "warning"])):
    """What convert() returns: the output files in order (the part files, or the single file),
    the lines converted (those of every data file), the parts (a Part for each piece converted, in
    order) and the warning ("" after a clean run)."""
    __slots__ = ()


# What a conversion needs on a worker: the layout file's text, the separator and the keywords of
# a Converter but header and first_line, which each piece gets of its own.
_Spec = collections.namedtuple("_Spec", ["layout", "separator", "options"])

# A piece to read: the file system, the data file (its path on the file system, and its name as
# the caller names it: a URL where the caller gave one) and its size, the piece's index in the
# file, the byte offset at which it begins and the next piece's (as blocksize cuts the file), and,
# where they are known already, its start and end.
_Job = collections.namedtuple("_Job", ["fs", "path", "name", "size", "index", "offset",
                                       "next_offset", "start", "end"])

# What a task found of its piece: its bytes, its lines and whether a Ctrl-Z ends the data inside
# it; for a conversion also the temporary file written (or None), the library's message and cause
# where the conversion failed, and the U+FFFDs written.
_Found = collections.namedtuple("_Found", ["start", "end", "lines", "ctrl_z", "temp", "failure",
                                           "replaced"])


# Reading a piece (on a worker).

def _piece_start(converter, handle, offset, size):
    """Where the piece of the open data file that begins at byte offset starts, by the
    converter's framing: the library's piece rule over the bytes from offset - 1 on, read as far
    as it needs."""
    if offset <= 0:
        return 0
    if offset >= size:
        return size
    # Records need no bytes; text the bytes up to the first line end at or after offset - 1.
    start = converter.piece_start(offset)
    if start is not None:
        return min(start, size)
    handle.seek(offset - 1)
    asked, scan = offset, _SCAN_SIZE
    while True:
        data = handle.read(scan)
        start = converter.piece_start(asked, data)
        if start is not None:
            return min(start, size)
        if not data:
            return size
        asked += len(data)
        # A line longer than a scan: read on in larger steps.
        scan = min(scan * 2, _FEED_SIZE)


def _read_piece(converter, job, handle):
    """The piece's start and end, and its bytes (a bytearray, which the library reads without a
    copy)."""
    if job.start is None:
        start = _piece_start(converter, handle, job.offset, job.size)
        end = job.size if job.next_offset >= job.size else max(
            start, _piece_start(converter, handle, job.next_offset, job.size))
    else:
        start, end = job.start, job.end
    return start, end, _read_range(job, handle, start, end)


def _read_range(job, handle, start, end):
    """The bytes start..end of the open data file, as a bytearray (which the library reads
    without a copy)."""
    size = getattr(handle, "size", None)
    if isinstance(size, int) and size != job.size:
        raise _changed(job, size)
    data = bytearray(end - start)
    if data:
        handle.seek(start)
        view, got = memoryview(data), 0
        while got < len(data):
            read = handle.readinto(view[got:])
            if not read:
                raise _changed(job, start + got)
            got += read
    return data


def _converter(spec, header=False, first_line=None):
    return Converter(layout_text=spec.layout, separator=spec.separator, header=header,
                     first_line=first_line, **spec.options)


def _count(converter, job, start, end, data):
    return converter.count(data, begins_data=start == 0, ends_data=end == job.size)


def _local(fs):
    """Whether the file system is the machine's own (a local or shared disk), whose files the
    library reads and writes itself, without their bytes passing through Python."""
    return type(fs) is fsspec.implementations.local.LocalFileSystem


def _changed(job, size):
    """The error of a data file whose size is no longer the one that the run was cut for."""
    return OSError(errno.EIO, "data file '%s' has %d bytes, not the %d that it had when the run "
                   "began: it changed while it was read" % (job.name, size, job.size))


def _find_piece(job, spec):
    """The piece of a local data file found and counted by the library (flatcsv_piece_of):
    (start, end, lines, ctrl_z)."""
    size = os.path.getsize(job.path)
    if size != job.size:
        raise _changed(job, size)
    find = _piece_finder(library(), job.path, _option_words("convert", spec.options))
    if job.start is None:
        found = find(job.offset, max(0, min(job.next_offset, job.size) - job.offset))
    else:
        found = find(job.start, job.end - job.start)
    return found.start, found.end, found.lines, bool(found.ctrl_z)


def _count_task(job, spec):
    """A count task: the piece's start, end, lines and Ctrl-Z, without converting."""
    if _local(job.fs):
        return _Found(*_find_piece(job, spec), None, None, 0)
    with _converter(spec) as converter, job.fs.open(job.path, "rb") as handle:
        start, end, data = _read_piece(converter, job, handle)
        counted = _count(converter, job, start, end, data)
    return _Found(start, end, counted.lines, counted.ctrl_z, None, None, 0)


def _feed(converter, data, write):
    """Converts data (the whole piece) through the converter, handing each output to write."""
    view = memoryview(data)
    for at in range(0, len(view), _FEED_SIZE):
        write(converter.feed(view[at:at + _FEED_SIZE]))
    write(converter.finish())


def _convert_file(job, spec, header, first_line, start, end, target, layout_path):
    """Converts a piece of a local data file into the local file target through the library's
    file conversion (flatcsv_convert with range=): the library's message and cause where it
    failed, and the U+FFFDs written."""
    options = dict(spec.options, header=header, first_line=first_line, range=(start, end - start))
    words = _option_words("convert", options)
    result, message, cause = _convert_call(library(), [job.path, target, spec.separator,
                                                       layout_path], _SEP_NAMES, words)
    return ((message, cause) if result != 0 else None), cause.replaced if cause else 0


def _convert_task(job, spec, header, first_line, temp_prefix, output_fs, layout_path):
    """A conversion task: converts the piece into a temporary file of its own (a name that no
    other attempt at this task shares, so that an attempt that Dask gave up on cannot write into
    the one that it kept). A piece that holds no byte, but a file's first, writes none. A line
    that cannot be converted is no exception here: the task says where the conversion stopped,
    so that the run can tell the first failure of the data in order. Where the data and the
    output are local files (layout_path is then the layout's text in a file), the library reads
    and writes them itself."""
    temp = "%s-%s.tmp" % (temp_prefix, uuid.uuid4().hex)
    if layout_path is not None:
        start, end, lines, ctrl_z = _find_piece(job, spec)
        if end == start and job.index > 0:
            return _Found(start, end, 0, False, None, None, 0)
        failure, replaced = _convert_file(job, spec, header, first_line, start, end, temp,
                                          layout_path)
        return _Found(start, end, lines, ctrl_z, temp, failure, replaced)
    with _converter(spec, header, first_line) as converter:
        with job.fs.open(job.path, "rb") as handle:
            start, end, data = _read_piece(converter, job, handle)
        counted = _count(converter, job, start, end, data)
        if end == start and job.index > 0:
            return _Found(start, end, 0, False, None, None, 0)
        failure = None
        with output_fs.open(temp, "wb") as out:
            try:
                _feed(converter, data, out.write)
            except ConversionError as error:
                failure = (error.message, error.cause)
        return _Found(start, end, counted.lines, counted.ctrl_z, temp, failure,
                      converter.cause.replaced)


def _failure_task(job, spec, first_line, layout_path):
    """The failure of a piece's conversion with its first line numbered in the whole file: the
    library's message and cause, naming the line as the tool names it. The output is dropped."""
    if layout_path is not None:
        return _convert_file(job, spec, False, first_line, job.start, job.end, os.devnull,
                             layout_path)[0]
    with _converter(spec, False, first_line) as converter:
        with job.fs.open(job.path, "rb") as handle:
            _, _, data = _read_piece(converter, job, handle)
        try:
            _feed(converter, data, lambda output: None)
        except ConversionError as error:
            return error.message, error.cause
    return None


def _move(fs, path, target):
    """Renames a file: in one step where the file system can (a local file's rename), else as
    the file system moves files."""
    move = getattr(fs, "mv_file", None)
    (move or fs.mv)(path, target)


def _finish_task(output_fs, moves, single, dropped, strays):
    """Puts the run's parts in place: each temporary file renamed to its part file, or (single,
    the output file's path) all put together in order into a temporary file beside it that is
    then renamed; then removes the temporary files of the pieces that give nothing, and any that
    an abandoned attempt left (strays, as _remove_task finds them)."""
    temps = [temp for temp, _ in moves]
    if single is not None:
        joined = "%s.%s.tmp" % (single, uuid.uuid4().hex)
        try:
            with output_fs.open(joined, "wb") as out:
                for temp in temps:
                    with output_fs.open(temp, "rb") as part:
                        while True:
                            block = part.read(_COPY_SIZE)
                            if not block:
                                break
                            out.write(block)
            _move(output_fs, joined, single)
        except BaseException:
            _remove(output_fs, [joined])
            raise
        _remove(output_fs, temps)
    else:
        for temp, path in moves:
            _move(output_fs, temp, path)
    _remove_task(output_fs, dropped, strays)


def _remove_task(output_fs, paths, strays):
    """Removes the files at paths, and the run's temporary files that are still there: those in
    the folder whose names begin with the run's prefix (strays: (folder, prefix))."""
    folder, prefix = strays
    try:
        listed = output_fs.ls(folder, detail=False)
    except FileNotFoundError:
        listed = []
    found = [path for path in listed
             if path.rstrip("/").rsplit("/", 1)[-1].startswith(prefix) and path.endswith(".tmp")]
    _remove(output_fs, list(paths) + found)


def _remove(fs, paths):
    for path in paths:
        try:
            fs.rm(path)
        except FileNotFoundError:
            pass


# Running tasks.

def _client(client):
    """The distributed client to run on: the one given (an address makes one, which the caller
    closes), or the default client where one is set up; None for Dask's own scheduler. (the
    client, whether it was made here)."""
    if client is None:
        if "distributed" not in sys.modules:
            return None, False
        import distributed
        try:
            return distributed.default_client(), False
        except ValueError:
            return None, False
    if isinstance(client, str):
        import distributed
        return distributed.Client(client, set_as_default=False), True
    return client, False


def _shows_progress(progress):
    if progress is not None:
        return bool(progress)
    from distributed.utils import is_kernel
    return is_kernel() or (sys.stdout is not None and sys.stdout.isatty())


def _run(calls, client, progress):
    """Runs the calls [(function, arguments)] as tasks, and gives their results in order."""
    if not calls:
        return []
    if client is None:
        return list(dask.compute(*[dask.delayed(function, pure=False)(*arguments)
                                   for function, arguments in calls]))
    import distributed
    futures = [client.submit(function, *arguments, pure=False) for function, arguments in calls]
    try:
        if _shows_progress(progress):
            distributed.progress(futures, scheduler=client.scheduler.address)
        return client.gather(futures)
    except BaseException:
        # The other tasks run to their end first, so that what they write is there to remove.
        with contextlib.suppress(Exception):
            distributed.wait(futures)
        raise
    finally:
        client.cancel(futures)


# The arguments (on the client).

# The keywords that convert() refuses, and why.
_CONVERT_REFUSES = {
    "schema": "schema.ini describes one output file: write it with flatcsv.convert(...)",
    "range": "convert() cuts the files into their pieces itself (blocksize=)",
}
# read_fwf() gives a frame: it quotes and trims itself, and ends its lines as pandas reads them.
_READ_REFUSES = dict(_CONVERT_REFUSES, **{
    word: "read_fwf() gives a frame of the fields trimmed" for word in ("header", "trim", "quote",
                                                                      "crlf")})


def _blocksize(value):
    if value is None:
        return None
    if isinstance(value, bool):
        raise TypeError("flatcsv: blocksize must be an int or a str such as '128 MiB', not bool")
    size = dask.utils.parse_bytes(value) if isinstance(value, str) else value
    if not isinstance(size, int) and float(size) == int(size):
        size = int(size)
    if not isinstance(size, int) or size < 1:
        raise ValueError("flatcsv: blocksize must be 1 byte or more (or None: one piece a file), "
                         "not %r" % (value,))
    return size


def _refused_file(function, what, path, error):
    """The error of a file that the file system refused (a missing data file, a layout that
    cannot be opened): a ConversionError of the OSError subclass that the system's error gives,
    with its errno and filename, whose message names the file as the tool names it."""
    number = error.errno if isinstance(error, OSError) and error.errno else errno.EIO
    reason = error.strerror if isinstance(error, OSError) and error.strerror else str(error)
    message = "cannot open %s file '%s': %s" % (what, path, reason)
    cause = Cause(code=Code.OPEN_FAILED, file=File.LAYOUT if what == "layout" else File.DATA,
                  system_error=number, other_file=File.NONE, column=0, warning=Code.OK,
                  warning_file=File.NONE, warning_system_error=0, line=0, offset=0, replaced=0)
    return _failure(function, (what,), (path,), 1, message, cause,
                    {cause.file: path})


def _layout_bytes(function, layout, layout_text, storage_options):
    """The layout file's text: layout_text, or the file that layout names, read through fsspec."""
    if layout_text is not None:
        if layout is not None:
            raise TypeError("flatcsv: %s() takes the layout file's path or its text "
                            "(layout_text=), not both" % function)
        if isinstance(layout_text, str):
            raise TypeError("flatcsv: layout_text must be bytes (the layout file's bytes), not "
                            "str")
        return bytes(layout_text)
    if layout is None:
        raise TypeError("flatcsv: %s() needs a layout: the layout file's path, or its text as "
                        "layout_text=" % function)
    layout = os.fspath(layout)
    if not isinstance(layout, str):
        raise TypeError("flatcsv: %s()'s layout must be a str or os.PathLike of str (a path or "
                        "URL), not %s" % (function, type(layout).__name__))
    try:
        with fsspec.open(layout, "rb", **(storage_options or {})) as handle:
            return handle.read()
    except OSError as error:
        raise _refused_file("flatcsv.dask." + function, "layout", layout, error) from None


def _data_files(function, urlpath, storage_options):
    """The data files that urlpath names, in order, with their names as the caller names them
    and their sizes: (fs, [(path, name, size)])."""
    if isinstance(urlpath, (list, tuple)):
        urlpath = [os.fspath(path) for path in urlpath]
        given = urlpath
    else:
        urlpath = os.fspath(urlpath)
        given = [urlpath]
    fs, _, paths = fsspec.core.get_fs_token_paths(urlpath, mode="rb",
                                                  storage_options=storage_options)
    if not paths:
        raise _refused_file("flatcsv.dask." + function, "data", urlpath,
                            FileNotFoundError(errno.ENOENT, "no file matches it"))
    urls = any("://" in path for path in given)
    files = []
    for path in paths:
        name = fs.unstrip_protocol(path) if urls else path
        try:
            info = fs.info(path)
        except OSError as error:
            raise _refused_file("flatcsv.dask." + function, "data", name, error) from None
        if info.get("type") == "directory":
            raise _refused_file("flatcsv.dask." + function, "data", name,
                                IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR)))
        files.append((path, name, int(info["size"])))
    return fs, files


def _jobs(fs, files, blocksize):
    """The pieces of each file, as blocksize cuts it: [[_Job, ...] for each file]."""
    every = []
    for path, name, size in files:
        step = blocksize or max(size, 1)
        count = max(1, -(-size // step))
        every.append([_Job(fs, path, name, size, index, index * step, (index + 1) * step, None,
                           None) for index in range(count)])
    return every


def _spec(function, layout, separator, options, refused):
    """Checks the options on the client (a Converter made from them fails as every task would)
    and gives the _Spec that the tasks take, with the first_line asked for (1 by default)."""
    _option_words(function, options, refused)
    first_line = options.get("first_line")
    with Converter(layout_text=layout, separator=separator, **options):
        pass
    kept = {name: value for name, value in options.items()
            if name not in ("header", "first_line")}
    return _Spec(layout, separator, kept), 1 if first_line is None else first_line


def _lines_in_order(jobs, found, first_line):
    """Walks each file's pieces in order: [(job, found, its first line, kept)] where kept is
    False for the pieces that give nothing (after the piece where a Ctrl-Z ends the data, or
    empty but the first), the first line counted in the whole file."""
    walked = []
    for file_jobs, file_found in zip(jobs, found):
        line, ended = first_line, False
        for job, piece in zip(file_jobs, file_found):
            kept = not ended and (job.index == 0 or piece.end > piece.start)
            walked.append((job, piece, line, kept))
            if kept:
                line += piece.lines
                ended = piece.ctrl_z
    return walked


def _joined(folder, name):
    return folder.rstrip("/") + "/" + name


def _part_name(number):
    return "part-%05d.csv" % number


def _same_file(fs, path, other_fs, other):
    """Whether two paths name one file (on a local file system, also through links)."""
    if type(fs) is not type(other_fs):
        return False
    if isinstance(fs, fsspec.implementations.local.LocalFileSystem):
        return os.path.realpath(path) == os.path.realpath(other)
    return path.rstrip("/") == other.rstrip("/")


def _refuse_reads(function, fs, paths, output_fs, finals, layout, storage_options):
    """Refuses an output file that would be a data file or the layout file, before anything is
    written: a file that is read is never replaced."""
    read = [(fs, path, File.DATA) for path in paths]
    if layout is not None:
        layout_fs, layout_path = fsspec.core.url_to_fs(os.fspath(layout),
                                                       **(storage_options or {}))
        read.append((layout_fs, layout_path, File.LAYOUT))
    for final in finals:
        for read_fs, path, kind in read:
            if _same_file(output_fs, final, read_fs, path):
                what = "data" if kind == File.DATA else "layout"
                message = "output file '%s' is the %s file '%s'" % (final, what, path)
                cause = Cause(code=Code.SAME_FILE, file=File.OUTPUT, system_error=0,
                              other_file=kind, column=0, warning=Code.OK,
                              warning_file=File.NONE, warning_system_error=0, line=0, offset=0,
                              replaced=0)
                raise _failure(function, ("output",), (final,), 1, message, cause, {})


def convert(urlpath, output, layout=None, separator=None, *, layout_text=None,
            blocksize="128 MiB", client=None, single_file=False, storage_options=None,
            progress=None, **options):
    """Converts the fixed-width files that urlpath names (a path or URL, a glob, or a list of
    them, in that order; read through fsspec) on a Dask cluster, into part files in the folder
    output (part-00000.csv, part-00001.csv, ..., one numbering across all the files), or with
    single_file=True into the one file output. The parts put together in order are the tool's
    output of each file in turn (flatcsv sep ... SEPARATOR LAYOUT), byte for byte, with header
    on the first file only.

    layout is the layout file's path or URL (read on the client through fsspec), or leave it out
    and give its text as layout_text= (bytes); separator as for flatcsv.convert(). blocksize (an
    int, or a str as Dask takes it: "64 MiB"; None for one piece a file) is the size of the
    pieces, each converted by one task. client is a distributed.Client (or a scheduler's
    address), by default the default client, else Dask's own scheduler runs the tasks.
    storage_options go to fsspec for the data, the layout and the output. progress: a progress
    bar of distributed's (distributed.progress) while the tasks run, True or False; by default
    where the output is a terminal or a notebook.

    The options are flatcsv.convert()'s keywords but schema and range: header (in the first part
    only), trim, quote, crlf, number (counting across the whole of each file: a count task reads
    each piece first), encoding, chars, record_length, invalid, first_line (the number of each
    file's first line) and threads (the library's threads inside each task).

    Returns a Converted(paths, lines, parts, warning). The parts are written under temporary
    names and renamed only once every task has succeeded: a failed run leaves none of its files.
    A line that cannot be converted raises ConversionError naming the data file, the line (in the
    whole file) and the column; a missing data or layout file a ConversionError that is also a
    FileNotFoundError; options that the library refuses OptionsError, before any task runs."""
    function = "flatcsv.dask.convert"
    if separator is None:
        raise TypeError("flatcsv: convert() needs a separator")
    blocksize = _blocksize(blocksize)
    if not isinstance(single_file, bool):
        raise TypeError("flatcsv: single_file must be True or False")
    text = _layout_bytes("convert", layout, layout_text, storage_options)
    spec, first_line = _spec("convert", text, separator, options, _CONVERT_REFUSES)
    header = options.get("header") is True
    words = _option_words("convert", options, _CONVERT_REFUSES)
    fs, files = _data_files("convert", urlpath, storage_options)
    output = os.fspath(output)
    output_fs, target = fsspec.core.url_to_fs(output, **(storage_options or {}))
    jobs = _jobs(fs, files, blocksize)
    if single_file:
        folder = output_fs._parent(target)
        prefix = ".%s.flatcsv-%s" % (target.rstrip("/").rsplit("/", 1)[-1], uuid.uuid4().hex)
        finals = [target]
    else:
        folder = target
        prefix = ".flatcsv-%s" % uuid.uuid4().hex
        finals = [_joined(target, _part_name(number))
                  for number in range(sum(len(file_jobs) for file_jobs in jobs))]
    _refuse_reads(function, fs, [path for path, _, _ in files], output_fs, finals, layout,
                  storage_options)
    output_fs.makedirs(folder, exist_ok=True)
    run_prefix, strays = _joined(folder, prefix), (folder, prefix)

    def shown(path):
        """A path of the output as the caller names the output: a URL where output is one."""
        return output_fs.unstrip_protocol(path) if "://" in output else path

    client, made = _client(client)
    try:
        return _convert(function, jobs, spec, header, first_line, words, output_fs, target,
                        single_file, run_prefix, strays, client, progress, shown)
    finally:
        if made:
            client.close()


def _convert(function, jobs, spec, header, first_line, words, output_fs, target, single_file,
             run_prefix, strays, client, progress, shown):
    first_job = jobs[0][0]
    layout_path = None
    if _local(first_job.fs) and _local(output_fs):
        # The library converts each piece from file to file; the layout's text goes beside the
        # parts, as a temporary file of the run.
        layout_path = run_prefix + "-layout.tmp"
        with output_fs.open(layout_path, "wb") as layout:
            layout.write(spec.layout)
    try:
        return _convert_pieces(function, jobs, spec, header, first_line, words, output_fs,
                               target, single_file, run_prefix, strays, client, progress, shown,
                               layout_path)
    except BaseException:
        if layout_path is not None:
            _remove(output_fs, [layout_path])
        raise


def _convert_pieces(function, jobs, spec, header, first_line, words, output_fs, target,
                    single_file, run_prefix, strays, client, progress, shown, layout_path):
    first_job = jobs[0][0]
    if spec.options.get("number") is True:
        # The record numbers go on across each file: every piece is counted first, then the
        # pieces that give lines are converted, each with its first line.
        found = _run([(_count_task, (job, spec)) for file_jobs in jobs for job in file_jobs],
                     client, progress)
        counted = [(job._replace(start=piece.start, end=piece.end), line)
                   for job, piece, line, kept in _lines_in_order(jobs, _by_file(jobs, found),
                                                                 first_line) if kept]
        calls = [(_convert_task, (job, spec, header and number == 0, line,
                                  "%s-%06d" % (run_prefix, number), output_fs, layout_path))
                 for number, (job, line) in enumerate(counted)]
        converted = _conversions(calls, client, progress, output_fs, strays)
        walked = [(job, piece, line, True, True)
                  for (job, line), piece in zip(counted, converted)]
    else:
        # Each piece converted at once, its lines counted beside: the first lines of the pieces
        # are known once they have all run, and a failure is converted again with its own.
        flat = [job for file_jobs in jobs for job in file_jobs]
        calls = [(_convert_task, (job, spec, header and job is first_job,
                                  first_line if job.index == 0 else None,
                                  "%s-%06d" % (run_prefix, number), output_fs, layout_path))
                 for number, job in enumerate(flat)]
        converted = _conversions(calls, client, progress, output_fs, strays)
        walked = [(job, piece, line, kept, job.index == 0)
                  for job, piece, line, kept in _lines_in_order(jobs, _by_file(jobs, converted),
                                                                first_line)]
    temps = [piece.temp for _, piece, _, _, _ in walked if piece.temp]
    for job, piece, line, kept, numbered in walked:
        if kept and piece.failure is not None:
            message, cause = piece.failure
            if not numbered:
                job = job._replace(start=piece.start, end=piece.end)
                again = _run([(_failure_task, (job, spec, line, layout_path))], client,
                             False)[0]
                if again is not None:
                    message, cause = again
            _remove_quietly(output_fs, strays, temps, client)
            raise _failure(function, ("data", "separator", "options"),
                           (job.name, spec.separator, words), 1, message, cause,
                           {File.DATA: job.name})
    kept = [(job, piece, line) for job, piece, line, kept, _ in walked if kept]
    dropped = [piece.temp for _, piece, _, kept, _ in walked if piece.temp and not kept]
    if single_file:
        names = [target] * len(kept)
    else:
        names = [_joined(target, _part_name(number)) for number in range(len(kept))]
    moves = [(piece.temp, name) for (_, piece, _), name in zip(kept, names)]
    try:
        _run([(_finish_task, (output_fs, moves, target if single_file else None, dropped,
                               strays))], client, False)
    except BaseException:
        _remove_quietly(output_fs, strays, temps, client)
        raise
    parts = [Part(name, job.name, piece.start, piece.end, piece.lines, line)
             for (job, piece, line), name in zip(kept, names)]
    warning = _replaced_warning(kept)
    if warning:
        warnings.warn(ConversionWarning(warning, None), stacklevel=3)
    paths = [target] if single_file else names
    return Converted([shown(path) for path in paths], sum(part.lines for part in parts),
                     [part._replace(path=shown(part.path)) for part in parts], warning)


def _by_file(jobs, flat):
    """The flat results of the pieces of all files, as one list for each file."""
    grouped, at = [], 0
    for file_jobs in jobs:
        grouped.append(flat[at:at + len(file_jobs)])
        at += len(file_jobs)
    return grouped


def _conversions(calls, client, progress, output_fs, strays):
    """Runs the conversion tasks; where one raises (a file that cannot be read), removes what the
    run wrote before the exception goes on."""
    try:
        return _run(calls, client, progress)
    except BaseException:
        _remove_quietly(output_fs, strays, [], client)
        raise


def _remove_quietly(output_fs, strays, temps, client):
    """Removes the run's temporary files after a failure, which is the exception to raise."""
    try:
        _run([(_remove_task, (output_fs, temps, strays))], client, False)
    except Exception:
        pass


def _replaced_warning(kept):
    """The warning of the U+FFFDs written, for each data file where there are any."""
    replaced = collections.OrderedDict()
    for job, piece, _ in kept:
        replaced[job.name] = replaced.get(job.name, 0) + piece.replaced
    return "; ".join(
        "warning: wrote %d replacement character%s (U+FFFD) for bytes of data file '%s' that no "
        "character of its encoding stands for" % (count, "" if count == 1 else "s", path)
        for path, count in replaced.items() if count)


# read_fwf: the pieces converted in memory into CSV, read by pandas.

def _plan_task(jobs, found, first_line):
    """The plan of every piece once all are counted: [(its first line, kept)]."""
    return [(line, kept)
            for _, _, line, kept in _lines_in_order(jobs, _by_file(jobs, found), first_line)]


def _without_blank_lines(text, columns):
    """The CSV lines that hold a field other than empty: pandas leaves out the lines whose
    fields are all blank. (Each line ends with CR LF, and in line mode no field holds a LF, so a
    line of empty fields is never part of a field.)"""
    if columns == 0:
        return text
    blank = (b'""' if columns == 1 else b"," * (columns - 1)) + b"\r\n"
    skip = 0
    while text.startswith(blank, skip):
        skip += len(blank)
    if skip:
        text = text[skip:]
    between = b"\r\n" + blank
    while between in text:
        # Each pass takes every other line of a run of blank lines.
        text = text.replace(between, b"\r\n")
    return text


def _read_text(text, reading, nrows=None):
    """The frame of the converted CSV text."""
    import pandas
    return pandas.read_csv(io.BytesIO(text), header=None, nrows=nrows, encoding="utf-8",
                           **reading)


def _frame_task(job, spec, found, plan, index, blank, reading, dtypes):
    """A partition: the piece (as its count task found it) converted in memory into CSV and read
    by pandas, its dtypes made those of the frame's meta (as dask.dataframe's readers make them).
    (The task takes its own count as well as the plan, so that Dask may run it where either is:
    the partitions spread over the workers that counted.)"""
    from dask.dataframe.io.csv import coerce_dtypes
    start, end = found.start, found.end
    line, kept = plan[index]
    text = b""
    if kept and end > start:
        with _converter(spec, False, line) as converter, _piece_bytes(job, start, end) as data:
            try:
                text = converter.convert(data)
            except ConversionError as error:
                raise _failure("flatcsv.dask.read_fwf", ("data", "options"),
                               (job.name, _spec_words(spec)), 1, error.message, error.cause,
                               {File.DATA: job.name}) from None
        if blank is not None:
            text = _without_blank_lines(text, blank)
    frame = _read_text(text, reading)
    coerce_dtypes(frame, dtypes)
    return frame


@contextlib.contextmanager
def _piece_bytes(job, start, end):
    """The bytes start..end of the data file, for the library to read: a local file's mapped
    into memory (a private mapping, which the library reads in place), another's read."""
    if not _local(job.fs):
        with job.fs.open(job.path, "rb") as handle:
            data = _read_range(job, handle, start, end)
        yield data
        return
    aligned = start - start % mmap.ALLOCATIONGRANULARITY
    with open(job.path, "rb") as handle:
        size = os.fstat(handle.fileno()).st_size
        if size != job.size:
            raise _changed(job, size)
        mapped = mmap.mmap(handle.fileno(), end - aligned, access=mmap.ACCESS_COPY,
                           offset=aligned)
    try:
        with memoryview(mapped) as view, view[start - aligned:] as data:
            yield data
    finally:
        try:
            mapped.close()
        except BufferError:
            # A view of the mapping is still held (by a traceback, or by a worker's profiler
            # that holds the frames it samples): it is unmapped with the last of them.
            pass


def _spec_words(spec):
    return _option_words("read_fwf", spec.options)


def read_fwf(urlpath, layout=None, *, layout_text=None, blocksize="default", encoding=None,
             chars=True, storage_options=None, dtype=None, assume_missing=False, sample=256000,
             sample_rows=10, skip_blank_lines=True, **options):
    """A dask.dataframe.DataFrame of the fixed-width files that urlpath names (as for convert()),
    one partition for each piece of about blocksize bytes (by default dask.dataframe.read_fwf's
    block size): each piece converted in memory by the library into CSV (its fields trimmed and
    quoted) and read by pandas. The columns are the layout's, named as the header line names them
    (trimmed), and typed as pandas types them: from the first sample_rows lines of the first
    file, every partition then made of those types, as dask.dataframe.read_fwf does (dtype= gives
    them, assume_missing=True makes whole numbers floats). So the frame is the one that
    dask.dataframe.read_fwf(urlpath, colspecs=..., names=...) gives with the layout's columns,
    value for value, for the data that it can read as the layout means it.

    encoding is the data's (the library's names: cp850, latin1, cp037, ...), UTF-8 by default as
    pandas reads; starts and widths count characters, as pandas counts them (chars=False: bytes).
    Lines whose fields are all blank are left out, as pandas leaves them (skip_blank_lines=False
    keeps them; with record_length every record is a row). The other options are
    flatcsv.convert()'s that apply: number (a first column CPTENR, counted across each file),
    record_length, invalid, first_line and threads.

    Every piece is counted by a task of its own before it is read, so that the line numbers of
    messages and number count in the whole file, and a Ctrl-Z ends the data (the partitions after
    it are empty). A line that cannot be converted raises ConversionError at compute time, naming
    the data file, the line and the column."""
    import dask.dataframe
    from dask.dataframe.utils import clear_known_categories
    from pandas.api.types import CategoricalDtype, is_integer_dtype
    if blocksize == "default":
        from dask.dataframe.io.csv import AUTO_BLOCKSIZE
        blocksize = AUTO_BLOCKSIZE
    blocksize = _blocksize(blocksize)
    if not isinstance(skip_blank_lines, bool):
        raise TypeError("flatcsv: skip_blank_lines must be True or False")
    options = dict(options, encoding="utf-8" if encoding is None else encoding, chars=chars)
    _option_words("read_fwf", options, _READ_REFUSES)
    options.update(trim=True, quote=True, crlf=True)
    text = _layout_bytes("read_fwf", layout, layout_text, storage_options)
    spec, first_line = _spec("read_fwf", text, ",", options, _CONVERT_REFUSES)
    with Converter(layout_text=text, separator=",", header=True, **spec.options) as converter:
        names = next(csv.reader(io.StringIO(converter.convert(b"").decode("utf-8"))), [])
    fs, files = _data_files("read_fwf", urlpath, storage_options)
    jobs = _jobs(fs, files, blocksize)
    blank = len(names) if skip_blank_lines and not options.get("record_length") else None
    reading = {"names": names, "dtype": dtype, "skip_blank_lines": skip_blank_lines}

    # The types, from the first lines of the first file as dask.dataframe.read_fwf takes them.
    path, name, size = files[0]
    with _converter(spec, False, first_line) as converter:
        with fs.open(path, "rb") as handle:
            _, _, data = _read_piece(converter, _Job(fs, path, name, size, 0, 0, sample, None,
                                                     None), handle)
        try:
            head_text, failure = converter.convert(data), None
        except ConversionError as error:
            # The lines before the failure serve, where they are enough: the partition that
            # holds the failing line raises it when it is computed.
            head_text, failure = error.output, error
    if blank is not None:
        head_text = _without_blank_lines(head_text, blank)
    head = _read_text(head_text, reading, nrows=sample_rows)
    if failure is not None and len(head) < sample_rows:
        raise _failure("flatcsv.dask.read_fwf", ("data", "options"), (name, _spec_words(spec)),
                       1, failure.message, failure.cause, {File.DATA: name})
    specified = dtype if isinstance(dtype, dict) else {}
    if assume_missing and (dtype is None or isinstance(dtype, dict)):
        for column in head.columns:
            if is_integer_dtype(head[column].dtype) and column not in specified:
                head[column] = head[column].astype(float)
    dtypes = head.dtypes.to_dict()
    categoricals = head.select_dtypes(include=["category"]).columns
    known = [column for column in categoricals
             if isinstance(specified.get(column), CategoricalDtype) and
             specified[column].categories is not None]
    unknown = categoricals.difference(known)
    for column in unknown:
        dtypes[column] = "category"
    meta = head.iloc[:0]
    if len(unknown):
        meta = clear_known_categories(meta, cols=unknown)

    flat = [job for file_jobs in jobs for job in file_jobs]
    token = dask.base.tokenize(urlpath, [(path, size, fs.ukey(path)) for path, _, size in files],
                               text, options, blocksize, dtype, assume_missing, sample,
                               sample_rows, skip_blank_lines)
    counts = [dask.delayed(_count_task, pure=False)(job, spec,
                                                     dask_key_name=("flatcsv-count-" + token,
                                                                    number))
              for number, job in enumerate(flat)]
    plan = dask.delayed(_plan_task, pure=False)(jobs, counts, first_line,
                                                dask_key_name="flatcsv-plan-" + token)
    parts = [dask.delayed(_frame_task, pure=False)(job, spec, counts[number], plan, number,
                                                    blank, reading, dtypes,
                                                    dask_key_name=("flatcsv-read-fwf-" + token,
                                                                   number))
             for number, job in enumerate(flat)]
    return dask.dataframe.from_delayed(parts, meta=meta, verify_meta=False,
                                       prefix="flatcsv-read-fwf")
