"""A word processor's mail merge of a mail-merge file, as a user sets it up.

  merge.py JOB...   each JOB is ROUTE:FILE:EMPTY, run in the current directory

ROUTE is how the letters reach the file:
  sheet  FILE is a spreadsheet (the mail-merge file converted by Calc after a
         line of names C1...Cn), registered as a spreadsheet data source;
  text   FILE is the mail-merge file itself, its directory registered as a
         text data source: extension mm, comma fields, double-quote
         delimiters, character set IBM437, no header line.
EMPTY is "hide" (the letter as Writer makes it, which hides a paragraph
whose database field is empty in the merged letters) or "keep" (the letter's
setting EmptyDbFieldHidesPara off).

The letter has one paragraph "Ck=" and the field Ck for each column of the
source. For each job the script prints a line "== JOB", then each merged
letter as the lines that the merged document shows (the letter's lines are
short: a longer paragraph would show as several lines), and a line "--" after
each letter. LibreOffice runs headless with a profile of its own
under the current directory. Exit status 77: a part of LibreOffice that the
merge needs is not installed (the message says which).
"""
import os
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue

SKIP = 77
TABLE = 0  # CommandType.TABLE
SHELL = 4  # MailMergeType.SHELL: the merged document is handed back


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def url(path):
    return uno.systemPathToFileUrl(os.path.abspath(path))


def start_office(work):
    """soffice on a pipe of its own, with a fresh profile; its component context."""
    pipe = "varno_merge_%d" % os.getpid()
    log = open(os.path.join(work, "soffice.log"), "w")
    office = subprocess.Popen(
        ["soffice", "-env:UserInstallation=" + url(os.path.join(work, "profile")), "--headless", "--invisible",
         "--norestore", "--nologo", "--nodefault", "--accept=pipe,name=%s;urp;" % pipe],
        stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    # A generous bound on the office's start, so that a hung office ends the
    # test rather than the test run.
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        try:
            return office, resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        except Exception:
            if office.poll() is not None:
                sys.exit("soffice ended before it answered; see soffice.log")
            time.sleep(0.1)
    office.kill()
    sys.exit("soffice did not answer within 120 s; see soffice.log")


def missing_part(ctx):
    """What the merge needs that the office lacks, or None."""
    def service(name):
        try:
            return ctx.ServiceManager.createInstanceWithContext(name, ctx)
        except Exception:
            return None

    if service("com.sun.star.text.MailMerge") is None:
        return "LibreOffice Writer (libreoffice-writer-nogui) is not installed"
    # The data sources, and the filter that stores one as a database file
    # before it is registered.
    if service("com.sun.star.sdb.DatabaseContext") is None or service("com.sun.star.comp.sdb.DBExportFilter") is None:
        return "LibreOffice Base (libreoffice-base-nogui) is not installed"
    drivers = service("com.sun.star.sdbc.DriverManager")
    for scheme in ("sdbc:calc:", "sdbc:flat:"):
        if drivers is None or drivers.getDriverByURL(scheme + url("x")) is None:
            return "LibreOffice Base's drivers (libreoffice-base-drivers) are not installed"
    return None


def register(ctx, name, route, path):
    """The data source of a route, registered under name: its one table's
    name and column names."""
    dbctx = ctx.ServiceManager.createInstanceWithContext("com.sun.star.sdb.DatabaseContext", ctx)
    source = dbctx.createInstance()
    if route == "sheet":
        source.URL = "sdbc:calc:" + url(path)
    else:
        source.URL = "sdbc:flat:" + url(os.path.dirname(os.path.abspath(path)))
        source.Info = (prop("Extension", "mm"), prop("CharSet", "IBM437"), prop("HeaderLine", False),
                       prop("FieldDelimiter", ","), prop("StringDelimiter", '"'))
    source.DatabaseDocument.storeAsURL(url(name + ".odb"), ())
    dbctx.registerObject(name, source)
    connection = source.getConnection("", "")
    try:
        tables = connection.Tables.ElementNames
        if len(tables) != 1:
            sys.exit("%s: %d tables, not 1: %s" % (path, len(tables), tables))
        return tables[0], connection.Tables.getByName(tables[0]).Columns.ElementNames
    finally:
        connection.close()


def write_letter(desktop, path, source, table, columns, empty):
    doc = desktop.loadComponentFromURL("private:factory/swriter", "_blank", 0, (prop("Hidden", True),))
    text = doc.Text
    cursor = text.createTextCursor()
    for i, column in enumerate(columns):
        if i:
            text.insertControlCharacter(cursor, 0, False)  # PARAGRAPH_BREAK
        master = doc.createInstance("com.sun.star.text.FieldMaster.Database")
        master.DataBaseName = source
        master.DataTableName = table
        master.DataCommandType = TABLE
        master.DataColumnName = column
        field = doc.createInstance("com.sun.star.text.TextField.Database")
        field.attachTextFieldMaster(master)
        text.insertString(cursor, column + "=", False)
        text.insertTextContent(cursor, field, False)
    if empty == "keep":
        settings = doc.createInstance("com.sun.star.text.DocumentSettings")
        settings.setPropertyValue("EmptyDbFieldHidesPara", False)
    doc.storeAsURL(url(path), ())
    doc.close(True)


def shown_letters(doc):
    """The lines that each letter of the merged document shows, a list per
    letter. Each letter starts a page; the empty pages that the office puts
    between letters are passed over."""
    cursor = doc.getCurrentController().getViewCursor()
    cursor.gotoStart(False)
    pages = []
    while True:
        cursor.gotoStartOfLine(False)
        cursor.gotoEndOfLine(True)
        while len(pages) < cursor.getPage():
            pages.append([])
        pages[-1].append(cursor.getString())
        cursor.collapseToEnd()
        where = (cursor.getPage(), cursor.getPosition().Y)
        if not cursor.goDown(1, False):
            return [page for page in pages if page]
        if (cursor.getPage(), cursor.getPosition().Y) == where:
            sys.exit("the merged document is not laid out: its view cursor stays at %s" % (where,))


def merge(ctx, desktop, number, job):
    route, path, empty = job.split(":")
    if route not in ("sheet", "text") or empty not in ("hide", "keep"):
        sys.exit("bad job " + job)
    source = "varno%d" % number
    table, columns = register(ctx, source, route, path)
    letter = "letter%d.odt" % number
    write_letter(desktop, letter, source, table, columns, empty)
    mail_merge = ctx.ServiceManager.createInstanceWithContext("com.sun.star.text.MailMerge", ctx)
    mail_merge.DataSourceName = source
    mail_merge.Command = table
    mail_merge.CommandType = TABLE
    mail_merge.DocumentURL = url(letter)
    mail_merge.OutputType = SHELL
    merged = mail_merge.execute(())
    try:
        print("== " + job)
        for letter in shown_letters(merged):
            for line in letter:
                print(line)
            print("--")
    finally:
        merged.close(True)


def main():
    sys.stdout.reconfigure(encoding="utf-8")
    office, ctx = start_office(os.getcwd())
    try:
        missing = missing_part(ctx)
        if missing:
            print(missing)
            return SKIP
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        for number, job in enumerate(sys.argv[1:], 1):
            merge(ctx, desktop, number, job)
        return 0
    finally:
        try:
            ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx).terminate()
        except Exception:
            pass  # the office has gone already: the bridge drops as it ends
        try:
            office.wait(timeout=60)
        except subprocess.TimeoutExpired:
            office.kill()
            office.wait()


if __name__ == "__main__":
    sys.exit(main())
