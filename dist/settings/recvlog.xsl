<?xml version="1.0" encoding="UTF-8"?>
<!--
  The receive journal's HTML page. Journal saving copies this style sheet into
  the save folder and applies it to the folder's saved received-job documents,
  gathered as <journal type="Receive"><log no="1" file="x.xml">...</log></journal>;
  the page is recvlog.html beside them. Rows are listed newest first.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"
              doctype-public="-//W3C//DTD HTML 4.01//EN"
              doctype-system="http://www.w3.org/TR/html4/strict.dtd"/>

  <xsl:template match="/journal">
    <html>
      <head>
        <meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/>
        <title>Receive journal</title>
        <style type="text/css">
          body { font-family: sans-serif; font-size: 10pt; }
          table { border-collapse: collapse; }
          th, td { border: 1px solid #888; padding: 2px 6px; text-align: left; }
          th { background: #ddd; }
        </style>
      </head>
      <body>
        <h1>Receive journal</h1>
        <table summary="Saved received jobs">
          <tr>
            <th>Date and time</th>
            <th>Status</th>
            <th>Result</th>
            <th>Sender</th>
            <th>Pages</th>
            <th>Device</th>
            <th>Location</th>
            <th>Image</th>
          </tr>
          <xsl:apply-templates select="log">
            <xsl:sort select="dateTime" order="descending"/>
          </xsl:apply-templates>
        </table>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="log">
    <tr>
      <td><xsl:value-of select="dateTime"/></td>
      <td><xsl:value-of select="status"/></td>
      <td><xsl:value-of select="result"/></td>
      <td><xsl:value-of select="tsi"/></td>
      <td><xsl:value-of select="totalPages"/></td>
      <td><xsl:value-of select="deviceName"/></td>
      <td><xsl:value-of select="deviceLocation"/></td>
      <td><a href="{fileName}"><xsl:value-of select="fileName"/></a></td>
    </tr>
  </xsl:template>
</xsl:stylesheet>
